#pragma once

#include "analysis/NcduReader.h"

#include <memory>
#include <string>

// The bytes of a scan file for CNcduReader, decompressed on the way when the
// file is gzip or zstd. The format is told by the first bytes (gzip 1f 8b,
// zstd 28 b5 2f fd or the skippable frame pzstd starts with), never by the
// name, so a renamed or piped file reads the same; anything else is passed on
// as it is, for the reader to judge.
//
// The sources stream through fixed buffers: the decompressed bytes go
// straight into the buffer given to Read, so a small file that expands to
// terabytes costs no more memory than a plain one. A zstd frame that asks for
// a window beyond 128 MiB is refused rather than allocated. Several gzip
// members or zstd frames one after the other read as one stream, as gzip -d
// and zstd -d give them.
//
// Every failure throws a CFileException whose path is the one given:
//   "Cannot read the scan file %1: <the system's reason>"
//   "The scan file %1 is not a valid gzip stream: <why>" (and zstd)
// For standard input, "the scan on standard input" stands in for "the scan
// file %1". A compressed stream that stops before its end is a failure, never
// a short read.
//
// Stopping: once given a stop (WatchStop), a Read throws CImportStopped as
// soon as the stop is requested: it is looked at before each buffer handed
// out (so a small file that decompresses to gigabytes stops at once), and a
// pipe, FIFO or terminal is waited on with poll() beside the stop's event,
// so one that holds its bytes back forever still stops at once.

// Opens path for reading; "-" is standard input (descriptor 0, which stays
// open). A FIFO is read like a file, and opening it does not wait for a
// writer; a folder is refused. Nothing is read before the first Read, so
// opening standard input does not wait for it.
// Throws CFileException when the file cannot be opened.
std::unique_ptr<INcduSource> OpenScanSource(const std::string& path);

// The same over fd, already open for reading; path names it in messages ("-"
// for standard input). The source closes fd when it goes if closeFd, and also
// when this throws (fd is a folder or cannot be examined).
std::unique_ptr<INcduSource> ScanSourceFromDescriptor(int fd, const std::string& path, bool closeFd);
