#pragma once

#include "analysis/NcduReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes a tree in ncdu's export format while walking it, depth first on the
// calling thread: what is held at any time is the names of the folders on
// the path being walked (one folder's names each) and one output buffer,
// never the tree. Links are not followed; a mount point below the walked
// folder is written as excluded and never looked at (the mount table
// decides, or, where it cannot be read, the device of each folder). At most
// a few dozen folder descriptors are held however deep the tree: deeper
// ancestors are closed and found again through ".." on the way back.
class CExportWalk {
  public:
    struct SResult {
        int writeError = 0; // not 0: the output could not be written (errno); the export is cut short
        std::uint64_t unreadable = 0; // folders not read in full, entries whose status could not be read
        bool stopped = false;         // stop was set: the export is cut short
        bool tooDeep = false;         // the folders nest deeper than maxDepth: the export is cut short
    };

    // maxDepth: the deepest the walked folders may nest (the walked one is
    // level 1); an import reads no deeper, so a deeper tree is refused
    // rather than written to no use.
    explicit CExportWalk(std::size_t maxDepth = kMaxScanDepth) : m_maxDepth(maxDepth) {}
    ~CExportWalk();
    CExportWalk(const CExportWalk&) = delete;
    CExportWalk& operator=(const CExportWalk&) = delete;

    // Opens the folder to walk, following a link named as path; false and
    // error set when it cannot be opened as a folder.
    bool Open(const std::string& path, int& error);

    // Walks the opened folder and writes header, the folder as an array
    // named rootName, then the closing "]" and a newline, to out, through a
    // buffer, retrying short and interrupted writes. Stops at the first
    // write that fails, or between two entries once stop (when given) is
    // set; a write that a signal interrupts after stop was set is not
    // retried; at a folder deeper than maxDepth, with tooDeep set.
    SResult Write(std::string_view rootName, std::string_view header, int out,
                  const std::atomic<bool>* stop = nullptr);

    std::size_t MaxDepth() const { return m_maxDepth; }

  private:
    int m_fd = -1;
    std::size_t m_maxDepth;
};

// How opening the export file ended.
enum class EExportFile { Opened, Failed, NotRegular };

// Why an export file could not be opened, as the messages put it: "not a
// regular file", "it is a symbolic link", or the error's own text.
std::string ExportFileFailure(EExportFile result, int error);

// Writes all of text to fd, retrying short and interrupted writes, and
// waiting while an fd left non-blocking takes nothing. Returns 0, or the
// errno of the write that failed (EIO for one that wrote nothing); a write
// a signal interrupts once stop (when given) is set fails with EINTR.
int WriteExportText(int fd, std::string_view text, const std::atomic<bool>* stop = nullptr);
