#pragma once

// A scan file held in memory, for the tests that read one.

#include "analysis/NcduReader.h"
#include "analysis/ScanImport.h"

#include <algorithm>
#include <cstring>
#include <string>

// Hands out text, at most step bytes per Read.
class CTextSource : public INcduSource {
  public:
    explicit CTextSource(std::string text, std::size_t step = std::string::npos)
        : m_text(std::move(text)), m_step(step) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, m_step, m_text.size() - m_at});
        std::memcpy(buffer, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }

  private:
    std::string m_text;
    std::size_t m_step;
    std::size_t m_at = 0;
};

// A test scan: root (the scanned folder's array) under a header of 2023-11-14
// with a cluster size of 4096, read into a tree.
inline SImportedScan ImportTestScan(const std::string& root) {
    CTextSource source("[1,2,{\"progname\":\"test\",\"timestamp\":1700000000,\"cluster_size\":4096},\n" +
                       root + "]");
    return ImportScan(source);
}
