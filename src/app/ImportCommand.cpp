#include "app/ImportCommand.h"

#include "analysis/NameText.h"
#include "analysis/ScanImport.h"
#include "app/ListCommand.h"

#include <exception>
#include <new>

int RunImportListCommand(INcduSource& source, const std::string& file, bool json, ESizeMeasure measure,
                         std::size_t largest, std::FILE* out, std::FILE* err) {
    const std::string shown = file == "-" ? std::string("standard input") : EscapeName(file);
    SImportedScan scan;
    try {
        scan = ImportScan(source);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "tavrin: cannot import %s: not enough memory for the scan\n", shown.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(err, "tavrin: cannot import %s: %s\n", shown.c_str(), error.what());
        return 1;
    }
    return WriteListingOut(ImportedListing(scan, 0, measure), json, largest, out, err);
}
