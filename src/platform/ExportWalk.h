#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CFolderTree;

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
    };

    CExportWalk() = default;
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
    // retried.
    SResult Write(std::string_view rootName, std::string_view header, int out,
                  const std::atomic<bool>* stop = nullptr);

  private:
    int m_fd = -1;
};

// How opening the export file ended.
enum class EExportFile { Opened, Failed, NotRegular };

// Opens path for an export, creating it (mode 0666 less the umask) or
// emptying an existing regular file. A link at path is never followed
// (Failed with ELOOP), and anything that is not a regular file (a FIFO, a
// device, a folder) is left as it was (NotRegular). fd is set when Opened.
EExportFile OpenExportFile(const std::string& path, int& fd, int& error);

// Ends the export file open as fd, which is at path: closes it, and when
// keep is false or the close reports a failed write (error then set),
// removes it, but only while path still names that very file (device and
// inode). Returns whether the file was kept.
bool FinishExportFile(const std::string& path, int fd, bool keep, int& error);

// Why an export file could not be opened, as the messages put it: "not a
// regular file", "it is a symbolic link", or the error's own text.
std::string ExportFileFailure(EExportFile result, int error);

// Writes all of text to fd, retrying short and interrupted writes, and
// waiting while an fd left non-blocking takes nothing. Returns 0, or the
// errno of the write that failed (EIO for one that wrote nothing); a write
// a signal interrupts once stop (when given) is set fails with EINTR.
int WriteExportText(int fd, std::string_view text, const std::atomic<bool>* stop = nullptr);

// Writes folder of tree and everything below it in ncdu's export format
// (WriteTreeExport, rootName as the folder's name) to the file at path, as
// an export file is written: opened by OpenExportFile, and removed by
// FinishExportFile when it could not be written in full. Returns "" when
// the file was written, else why not ("not a regular file", "No space left
// on device"). May throw std::bad_alloc (the file is then removed).
std::string SaveTreeExport(const std::string& path, const CFolderTree& tree, std::uint32_t folder,
                           std::string_view rootName, std::string_view version);
