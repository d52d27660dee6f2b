#pragma once

#include "analysis/FolderTree.h"
#include "analysis/NcduReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// A walked tree written in ncdu's JSON export format (major version 1,
// minor 2), so that a scan made in the window or by --export can be read
// again by ncdu, gdu or tavrin's own import. This is the one writer of the
// format: --export walks into a tree and hands it here, as the window does.
//
// What the export holds: a header (the walk's start as "timestamp", the
// tree's cluster as "cluster_size"), then the folder as an array named by
// rootName, every folder below it depth first. Each entry gets the fields
// the tree keeps: "name"; "asize" (a non-folder's length; a folder's own
// only where the tree keeps owners); "dsize" (blocks * 512; a folder's
// own); "dev" on the folder written and on entries of another device;
// "ino", "hlnkc" and "nlink" for a non-folder of several links; "notreg"
// for anything but a regular file or a folder; "uid", "gid" and "mode"
// where the tree keeps owners (CFolderTree::HasOwners: the tree --export
// walks) and the entry's status gave them; "mtime" where the time is known.
// The window's tree keeps no owner nor permissions: "uid" and "gid" are
// then left out, and "mode" is written for a symbolic link alone, whose
// mode on Linux is always 0120777, so that a link reads back as a link
// rather than as some other non-regular entry.
//
// Marks: "read_error" on a folder that could not be opened, was not read
// to its end, or whose status is not known, on a folder a stop kept the
// walk from (written empty), and on an entry whose status could not be
// read; a mount point is an object excluded as "otherfs" and nothing below
// it is written. Entries removed since the walk are left out.
//
// Within a folder, its non-folder entries come first, then its sub-folders,
// each in the tree's order (readers take entries in any order).

// Takes the export's text piece by piece; false stops the export.
using TExportSink = std::function<bool(std::string_view)>;

// Writes folder of tree (0: the listed folder) and everything below it to
// sink as described above, in pieces of about a quarter of a megabyte; the
// text ends with a newline. version: the program's, for the header. Holds
// the folders still to write on a stack of its own, so a tree of any depth
// is written, up to maxDepth levels (the folder written is level 1; by
// default kMaxScanDepth, the deepest an import reads): a deeper tree throws
// std::length_error before the sink is given anything. Returns false when
// the sink refused a piece (what was written is cut short). The tree must
// not change meanwhile. May throw std::bad_alloc.
bool WriteTreeExport(const CFolderTree& tree, std::uint32_t folder, std::string_view rootName,
                     std::string_view version, const TExportSink& sink, std::size_t maxDepth = kMaxScanDepth);

// How many levels of folders the export of folder of tree nests (1: the
// folder alone); mount points and removed folders are not written as
// folders and do not count.
std::size_t TreeExportDepth(const CFolderTree& tree, std::uint32_t folder);
