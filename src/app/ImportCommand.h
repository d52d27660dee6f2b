#pragma once

#include "analysis/FolderTree.h"
#include "analysis/NcduReader.h"
#include "app/ListCommand.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Lists a scan read from source (a file exported by tavrin, ncdu or gdu)
// without a window, as --list lists a walked folder: its root's rows, or the
// largest files below it, text or JSON, with a summary that says the listing
// is an imported scan. file: the file's name as the user gave it, for the
// messages. A damaged file writes nothing on out and says on err what is
// wrong and where. Returns the exit status: 0 listed, 1 the scan could not be
// read or the listing could not be written.
// summaryPlace: as for RunListCommand.
int RunImportListCommand(INcduSource& source, const std::string& file, bool json, ESizeMeasure measure,
                         std::size_t largest, std::FILE* out, std::FILE* err,
                         ESummaryPlace summaryPlace = ESummaryPlace::WithRows);

// What is said when the memory runs out while a scan is read: the file as
// shown (escaped, or "standard input"), how many bytes of it were read by
// then and, when known, at least how many entries. No newline at the end.
std::string OutOfMemoryReading(const std::string& shown, std::uint64_t entries, std::uint64_t bytes);

// Passes a source on, counting the bytes it gives, so that a failure can
// say how far into the file it came.
class CCountingSource : public INcduSource {
  public:
    explicit CCountingSource(INcduSource& source) : m_source(source) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t got = m_source.Read(buffer, size);
        m_bytes += got;
        return got;
    }
    std::uint64_t Bytes() const { return m_bytes; }

  private:
    INcduSource& m_source;
    std::uint64_t m_bytes = 0;
};
