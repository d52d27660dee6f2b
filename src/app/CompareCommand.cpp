/*
 * Compares a scan against an older one. `RunCompareListCommand` first reads the older scan file
 * through `ReadScan`, then gets the newer side by reading PATH as a scan when it is a regular
 * file, or by walking it otherwise. It then matches the two trees with `CompareListing` and hands
 * the listing and its changes to `WriteListingOut`. Every read failure is reported on err inside
 * `ReadScan`, so the command only returns its status.
 */
#include "app/CompareCommand.h"

#include "analysis/Errors.h"
#include "analysis/NameText.h"
#include "analysis/ScanCompare.h"
#include "analysis/ScanImport.h"
#include "app/ImportCommand.h"
#include "app/ListCommand.h"
#include "commands/FullPath.h"
#include "platform/ScanSource.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>

namespace {

// The scan in file, or nullopt with the reason on err.
std::optional<SImportedScan> ReadScan(const std::string& file, const char* role, std::FILE* err) {
    // Kept outside the try blocks so the out-of-memory message can still give the floor of entries
    // read and the bytes consumed.
    std::atomic<std::uint64_t> entries{0};
    std::uint64_t bytes = 0;
    try {
        const std::unique_ptr<INcduSource> source = OpenScanSource(file);
        CCountingSource counting(*source);
        try {
            return ImportScan(counting, nullptr, &entries);
        } catch (const std::bad_alloc&) {
            // The counting source ends with the inner block, so its byte count must be taken here,
            // before the rethrow reaches the outer handler.
            bytes = counting.Bytes();
            throw;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(
            err, "%s\n",
            OutOfMemoryReading(std::string(role) + ' ' + EscapeName(file), entries.load(), bytes).c_str());
    } catch (const std::exception& error) {
        // Any other failure while opening or parsing, such as a damaged file, is shown with the
        // exception's text and the scan's role, for example "the older scan".
        std::fprintf(err, "tavrin: cannot read %s %s: %s\n", role, EscapeName(file).c_str(), error.what());
    }
    // Reached only after a message was written, so callers just return 1.
    return std::nullopt;
}

// `stat` follows links, so a link to a regular file counts as one; a path that cannot be stat'ed
// gives false and is then walked instead.
bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

int RunCompareListCommand(const std::string& oldFile, const std::string& path, bool json,
                          const std::string& currentFolder, IFolderWalker& walker, const IDiskQuery& disk,
                          std::FILE* out, std::FILE* err, ESizeMeasure measure, ESummaryPlace summaryPlace) {
    // Checked before anything is read, so an empty path costs no read of oldFile.
    if (path.empty()) {
        std::fprintf(err, "%s\n", CInvalidArgException().what());
        return 2;
    }
    const std::optional<SImportedScan> older = ReadScan(oldFile, "the older scan", err);
    if (!older)
        return 1;

    std::shared_ptr<const SListing> listing;
    const std::string fullPath = FullPathName(path, currentFolder);
    // A regular file is taken as an exported scan; a folder, or a path that `stat` fails on, goes
    // to the walk, which reports its own failure.
    if (IsRegularFile(fullPath)) {
        const std::optional<SImportedScan> newer = ReadScan(fullPath, "the newer scan", err);
        if (!newer)
            return 1;
        listing = std::make_shared<const SListing>(ImportedListing(*newer, 0, measure));
    } else {
        // A null listing means the walk already wrote its failure to err.
        listing = WalkListing(path, currentFolder, walker, disk, err, measure);
        if (!listing)
            return 1;
    }

    // Under the listing rule each entry counts a cluster: scans counted with
    // other clusters differ by that alone, and the reader should know why.
    if (measure == ESizeMeasure::Listing &&
        older->tree->Cluster() != static_cast<TByteCount>(listing->clusterSize))
        std::fprintf(err,
                     "tavrin: the older scan counted clusters of %d bytes, this listing %d: each entry's "
                     "change holds that difference too\n",
                     older->clusterSize, listing->clusterSize);

    const SListingChanges changes = CompareListing(*listing, *older->tree);
    const SListingComparison comparison{changes, oldFile, older->path, older->hasTimestamp, older->timestamp};
    // The 0 asks for the whole listing rather than the largest files.
    return WriteListingOut(*listing, json, 0, out, err, &comparison, summaryPlace);
}
