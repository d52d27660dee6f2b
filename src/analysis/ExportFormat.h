#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The pieces of a tree export in ncdu's JSON format (major version 1, minor
// 2): a header, then the walked folder as an array whose first element is
// the folder's own information, followed by its entries, each sub-folder an
// array of the same kind.

// What the export says of one entry.
struct SExportInfo {
    std::string_view name;
    bool hasLength = true;    // false: no "asize" (a tree keeps no length of its folders)
    std::uint64_t length = 0; // "asize": the status's length
    std::uint64_t blocks = 0; // 512-byte blocks: "dsize" is blocks * 512
    bool writeDevice = false; // a folder on another device than its parent's, or the root
    std::uint64_t device = 0;
    bool hardLinks = false; // a non-folder of several links: "hlnkc", "ino", "nlink"
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
    bool notRegular = false; // neither a regular file nor a folder ("notreg")
    bool readError = false;  // a folder not read (in full)
    bool hasOwner = false;   // "uid" and "gid" (with "mode"), kept by a tree that keeps owners
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t mode = 0;  // not 0: "mode", the full mode, type bits included
    bool hasModified = true; // false: no "mtime" (the time is not known)
    std::int64_t modified = 0;
};

// "[1,2,{...}," : the opening of an export, with the program's version and
// the time of the walk (seconds since the epoch), and, when clusterSize is
// above 0, "cluster_size": what the listing rule adds an entry on that disk,
// so that an import sizes the scan as the walk did (other readers skip the
// field). The export is closed by the walked folder's array and then "]".
void AppendExportHeader(std::string& out, std::string_view version, std::int64_t timestamp,
                        std::int32_t clusterSize = 0);

// name as a JSON string, quotes included. '"', '\\' and control bytes, DEL
// among them (ncdu refuses it raw), are escaped ("\\n", "\\t", ... or
// "\\u00XX"); every other byte stands as it is, those that are not valid
// UTF-8 too, so that ncdu reads back the very bytes of the name.
void AppendExportName(std::string& out, std::string_view name);

// One entry's object, every field listed above that applies ("asize" and
// "mtime" unless their has... flag is false, "uid" and "gid" with hasOwner,
// "mode" unless it is 0).
void AppendExportInfo(std::string& out, const SExportInfo& info);

// The object of an entry whose status could not be read: its name and
// "read_error".
void AppendExportUnreadable(std::string& out, std::string_view name);

// The object of a mount point, never looked at: its name and
// "excluded":"otherfs".
void AppendExportMountPoint(std::string& out, std::string_view name);
