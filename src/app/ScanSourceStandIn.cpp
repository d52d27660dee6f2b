/*
 * Opens a scan file, or standard input for "-", as an INcduSource whose Read hands bytes on as
 * fread gives them. Read throws std::runtime_error with the escaped name when the stream fails, or
 * when its first bytes carry either of two compressed-file signatures. OpenScanSource decides
 * ownership: only a file it opened is closed by the source.
 */
#include "app/ScanSourceStandIn.h"

#include "analysis/NameText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

class CFileSource : public INcduSource {
  public:
    CFileSource(std::FILE* file, bool owned, std::string name)
        : m_pFile(file), m_bOwned(owned), m_name(std::move(name)) {}
    ~CFileSource() override {
        if (m_bOwned)
            std::fclose(m_pFile);
    }
    CFileSource(const CFileSource&) = delete;
    CFileSource& operator=(const CFileSource&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::fread(buffer, 1, size, m_pFile);
        // fread returns 0 both at the end of the file and on an error; only ferror tells them
        // apart, so the end still returns 0.
        if (n == 0 && std::ferror(m_pFile))
            throw std::runtime_error("cannot read " + m_name + ": " + std::strerror(errno));
        // The check runs once, on the first read that yields two bytes or more; the second
        // signature needs four.
        if (m_bFirst && n >= 2) {
            m_bFirst = false;
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
            if ((bytes[0] == 0x1F && bytes[1] == 0x8B) ||
                (n >= 4 && bytes[0] == 0x28 && bytes[1] == 0xB5 && bytes[2] == 0x2F && bytes[3] == 0xFD))
                throw std::runtime_error(m_name + " is compressed; decompress it first");
        }
        return n;
    }

  private:
    std::FILE* m_pFile;
    bool m_bOwned;
    std::string m_name;
    bool m_bFirst = true;
};

} // namespace

std::unique_ptr<INcduSource> OpenScanSource(const std::string& path) {
    // Standard input is not owned, so the destructor leaves it open.
    if (path == "-")
        return std::make_unique<CFileSource>(stdin, false, "standard input");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot open " + EscapeName(path) + ": " + std::strerror(errno));
    return std::make_unique<CFileSource>(file, true, EscapeName(path));
}
