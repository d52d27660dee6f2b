#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"
#include "analysis/ScanCompare.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Where a text listing's summary line goes: after the rows on out, or on
// err (--no-summary), so that out holds rows alone for sort, cut and wc.
// A JSON object holds its summary whatever this says.
enum class ESummaryPlace { WithRows, Apart };

// Lists the folder path without a window: a document refreshes it and the
// listing is written straight from the value on out (text or JSON). Messages
// go to err: the cluster-size message, why the folder could not be listed, and
// one line when entries below could not be read in full. When err is a terminal, one
// progress line ("N entries counted") is kept there while the walk runs and
// erased before anything else is written; Ctrl-C then erases it and ends the
// program as the signal would.
//
// path is made absolute by its text alone against currentFolder. Returns the
// exit status: 0 listed, 1 the folder could not be listed, the walk could
// not go on, or the output could not be written; 2 for an empty path. A
// failure writes nothing on out, so that a pipe never takes a part, or an
// empty listing, for the whole.
// measure: what the sizes are (ESizeMeasure); the summary and the JSON say it.
// largest not 0: instead of the listing, the largest files at any depth
// below the folder (LargestFiles), at most largest of them, one a line as
// Size<TAB>Path with the path relative to the folder and escaped as names
// are; or, with json, one object {"path", "measure", "count", "files":
// [{"path", "size", "sizeText"}]}. The exit status and standard error are as
// for the listing.
// Each JSON row carries "modified" as the text listing writes it and "mtime",
// the same time as ISO 8601 UTC ("2026-12-17T22:41:18Z"), null when the
// entry has no time or it lies outside the years 0000 to 9999.
int RunListCommand(const std::string& path, bool json, const std::string& currentFolder,
                   IFolderWalker& walker, const IDiskQuery& disk, std::FILE* out, std::FILE* err,
                   ESizeMeasure measure = ESizeMeasure::Listing, std::size_t largest = 0,
                   ESummaryPlace summaryPlace = ESummaryPlace::WithRows);

// The walk of RunListCommand without the writing: the progress line, then
// the listing, the cluster-size message on err when it fell back. Null, the
// reason said on err, when there is no listing to show. path must not be
// empty.
//
// With stop, the caller handles the signals that end the program (the
// progress line then catches none) and sets stop from them: the walk is
// then stopped within a few milliseconds, and null is returned with
// nothing said.
std::shared_ptr<const SListing> WalkListing(const std::string& path, const std::string& currentFolder,
                                            IFolderWalker& walker, const IDiskQuery& disk, std::FILE* err,
                                            ESizeMeasure measure, const std::atomic<bool>* stop = nullptr);

// What a listing compared with an older scan writes besides the rows.
struct SListingComparison {
    const SListingChanges& changes;
    std::string file;          // the older scan's file as the user named it
    std::string path;          // the folder it scanned, as it names it
    bool hasTimestamp = false; // when it was made
    std::int64_t timestamp = 0;
};

// Writes a listing made otherwise (an imported scan's) as RunListCommand
// writes a walk's: the rows or the largest files, text or JSON, and the
// unreadable line on err; a listing that is not listed writes nothing on out
// and its reason on err. Returns the exit status.
//
// With a comparison (largest is then ignored) each line gains a fifth
// column, Change (RowChangeText); the entries only the older scan has
// follow the rows as Name<TAB>Attr<TAB>0<TAB><TAB>gone -12k, and the summary
// line ends with ChangeSummary. The JSON gives each row "change" (exact
// signed bytes), "changeText", "changeKind" and, when its kind changed,
// "wasKind"; the object gains "change", "changeText", "compared" (the older
// scan: file, path, timestamp or null, folderFound, total) and a "gone"
// array.
int WriteListingOut(const SListing& listing, bool json, std::size_t largest, std::FILE* out, std::FILE* err,
                    const SListingComparison* comparison = nullptr,
                    ESummaryPlace summaryPlace = ESummaryPlace::WithRows);

// The line written on standard error when unreadable (folders not read to
// their end plus entries whose status could not be read) is not 0: "1 entry
// below could not be read in full; what it holds is not counted", "3 entries
// below could not be read in full; what they hold is not counted".
std::string UnreadableLine(std::uint64_t unreadable);
