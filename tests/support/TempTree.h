#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// A folder tree in a fresh temporary folder, removed with everything in it
// when the object goes (permissions restored first, any depth). Paths given
// to the builders are relative to Root(); parents must exist. Every builder
// fails the running test (and throws) when the system refuses.
class CTempTree {
  public:
    CTempTree();
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    // The absolute path of the tree, without a trailing '/'.
    const std::string& Root() const { return m_strRoot; }
    std::string Path(std::string_view relative) const;

    // A file of exactly length bytes; sparse (no data written), so a length
    // of terabytes costs nothing on disk.
    void File(std::string_view relative, std::int64_t length = 0);
    // The same, but returns false, failing nothing, when the filesystem
    // refuses the length (a file of 2^63-1 bytes on ext4).
    bool TryFile(std::string_view relative, std::int64_t length);
    void Folder(std::string_view relative);
    void Link(std::string_view relative, std::string_view target);
    void Fifo(std::string_view relative);
    void Mode(std::string_view relative, mode_t mode);
    void Modified(std::string_view relative, std::time_t when);

    // A chain of `levels` nested folders named `name` below relative (which
    // must exist), built through descriptors so it may go far beyond PATH_MAX.
    // A file of fileLength bytes named "leaf" is put at the bottom.
    void DeepChain(std::string_view relative, int levels, std::string_view name, std::int64_t fileLength);

    // Mounts a fresh tmpfs of 1 MiB on the folder relative (which must exist)
    // and returns true; false, without failing the test, when the system does
    // not allow it (no privilege, a sandbox). Every mount is undone when the
    // tree goes, before anything is removed.
    bool MountTmpfs(std::string_view relative);
    // Bind-mounts source on target (both relative, both folders or both
    // files); false as for MountTmpfs. Undone like it.
    bool BindMount(std::string_view source, std::string_view target);
    // Undoes a mount made by MountTmpfs or BindMount.
    void Unmount(std::string_view relative);

    // The cluster size of the filesystem that holds the tree.
    std::int32_t ClusterSize() const;

    // True when permission checks do not apply to this process (root).
    static bool BypassesPermissions();

  private:
    std::string m_strRoot;
    std::vector<std::string> m_mounts; // absolute, in the order they were made
};

// Runs body in a child process with the rights of an unprivileged user
// ("nobody") when this process is root, so that permission denials can be
// tested as root; in the process itself otherwise. The body reports through
// its return value (0 = success), which this returns; -1 when the child
// could not run.
int RunUnprivileged(const std::string& tree, int (*body)(const std::string& tree));

// Runs body in a child process and returns what it returns; -1 when it could
// not run or died. For changes a test must not make to its own process.
int RunInChild(const std::string& tree, int (*body)(const std::string& tree));

// Whether anything (a dangling link too) is at path.
bool PathExists(const std::string& path);

// The bytes of the file at path; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Everything written to stream so far (a tmpfile standing for a program's
// output), read from its start.
std::string ReadStream(std::FILE* stream);

// Every entry below root, one sorted line each: its path relative to root
// and a space, then its mode, length, inode, last-write time and, for a
// link, its target. Two equal snapshots mean nothing below root was added,
// removed or changed. A folder that cannot be read adds nothing below it.
std::vector<std::string> SnapshotTree(const std::string& root);

// The names in folder, sorted; "." and ".." left out (none when it cannot
// be read).
std::vector<std::string> Names(const std::string& folder);
