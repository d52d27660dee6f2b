/*
 * Reads an exported scan from a source and prints it as `--list` would. The source is wrapped in a
 * counting source, so that running out of memory can be reported with the bytes and entries
 * reached. A read failure and a listing failure are caught separately, each with its own message,
 * and both give exit status 1. `OutOfMemoryReading` builds the message that the compare command
 * uses too.
 */
#include "app/ImportCommand.h"

#include "analysis/NameText.h"
#include "analysis/ScanImport.h"
#include "app/ListCommand.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>

namespace {

// For example, 1 gives "1 byte" and 0 gives "0 bytes".
std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

} // namespace

std::string OutOfMemoryReading(const std::string& shown, std::uint64_t entries, std::uint64_t bytes) {
    // The entries are counted in steps: what is known is a floor.
    std::string text = "tavrin: out of memory while reading " + shown + " after " +
                       Plural(bytes, "byte", "bytes") + " of it";
    // With 0 entries counted the bracket is left out; for example, 4096 bytes gives "... after
    // 4096 bytes of it; nothing was listed".
    if (entries != 0)
        text += " (at least " + Plural(entries, "entry", "entries") + ")";
    return text + "; nothing was listed";
}

int RunImportListCommand(INcduSource& source, const std::string& file, bool json, ESizeMeasure measure,
                         std::size_t largest, std::FILE* out, std::FILE* err, ESummaryPlace summaryPlace) {
    // "-" is shown as standard input; other names are escaped before they are printed.
    const std::string shown = file == "-" ? std::string("standard input") : EscapeName(file);
    CCountingSource counting(source);
    std::atomic<std::uint64_t> entries{0};
    SImportedScan scan;
    try {
        scan = ImportScan(counting, nullptr, &entries);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s\n", OutOfMemoryReading(shown, entries.load(), counting.Bytes()).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(err, "tavrin: cannot import %s: %s\n", shown.c_str(), error.what());
        return 1;
    }
    // A second try block, so that running out of memory while building or writing the listing says
    // how many entries were read, not where the read stopped.
    try {
        return WriteListingOut(ImportedListing(scan, 0, measure), json, largest, out, err, nullptr,
                               summaryPlace);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "tavrin: out of memory while listing the scan in %s (%s read)\n", shown.c_str(),
                     Plural(entries.load(), "entry", "entries").c_str());
        return 1;
    }
}
