#pragma once

// The file an export is saved in, written whole or not at all.

#include "analysis/StopSignal.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CFolderTree;

// How opening the export file ended.
enum class EExportFile { Opened, Failed, NotRegular };

// Why an export file could not be opened, as the messages put it: "not a
// regular file", "it is a symbolic link", or the error's own text.
std::string ExportFileFailure(EExportFile result, int error);

// Writes all of text to fd, retrying short and interrupted writes, and
// waiting while an fd left non-blocking takes nothing. Returns 0, or the
// errno of the write that failed (EIO for one that wrote nothing). Once
// stop (when given) is set, it fails with EINTR before its next try, so a
// signal that sets it ends a write that waits, wholly or partly interrupted.
int WriteExportText(int fd, std::string_view text, const std::atomic<bool>* stop = nullptr);

// An export written beside the file it is to replace, under a temporary name
// in the same folder, and renamed over it only once the export is whole: an
// export that fails half way (a full disk, a stop, a walk cut short) leaves
// the earlier file at path as it was, and nothing of its own behind.
//
// Not thread-safe; one owner writes through Fd and ends with Commit or
// Discard. A file neither committed nor discarded is discarded when the
// object goes.
class CExportFile {
  public:
    CExportFile() = default;
    ~CExportFile();
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;

    // Makes the new file for an export to path. A link at path is never
    // written through nor replaced (Failed with ELOOP), a folder is Failed
    // with EISDIR, anything else that is not a regular file (a FIFO, a
    // device) is left as it is (NotRegular). The new file gets the mode (and,
    // where allowed, the owner) of the file it replaces, else 0666 less the
    // umask.
    EExportFile Open(const std::string& path, int& error);

    // The new file's descriptor, for writing; -1 unless opened.
    int Fd() const { return m_fd; }

    // Syncs and closes the new file and renames it over path. False, with
    // error set and the new file removed, when any of that fails or path has
    // meanwhile become a link (ELOOP) or something that is not a regular file.
    bool Commit(int& error);

    // Removes the new file; path stays as it was.
    void Discard();

  private:
    int m_folder = -1; // the folder path is in (O_PATH)
    int m_fd = -1;
    std::string m_name;      // path's last component
    std::string m_temporary; // the new file's name in that folder
};

// Writes folder of tree and everything below it in ncdu's export format
// (WriteTreeExport, rootName as the folder's name) to path through a
// CExportFile, so that a failed save leaves the earlier file as it was.
// Returns "" when the file was written, else why not ("not a regular file",
// "No space left on device"). stop (when given) is looked at between written
// pieces and once more before the file replaces path: a stop leaves path as
// it was, sets stopped and returns "". May throw std::bad_alloc (path then
// stays as it was).
std::string SaveTreeExportFile(const std::string& path, const CFolderTree& tree, std::uint32_t folder,
                               std::string_view rootName, std::string_view version,
                               const CStopSignal* stop = nullptr, bool* stopped = nullptr);
