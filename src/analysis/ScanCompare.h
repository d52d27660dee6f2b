#pragma once

#include "analysis/ByteCount.h"
#include "analysis/FolderTree.h"
#include "analysis/Listing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What changed in a listed folder since an older scan: each row's change in
// size, and the entries the older scan had that are gone now.
//
// Entries are matched by path, relative to each tree's root, name bytes
// compared exactly: the row "a" of the folder "x/y" of the listing's tree is
// the entry "a" of the folder "x/y" of the older tree. A folder renamed since
// is therefore a gone entry and a new one: nothing on disk says they are the
// same. Sizes on both sides are by the listing's measure, as the list shows
// them (a mount point counts 0 on both sides).
//
// Gone entries are not on disk: they are kept apart from the listing's rows,
// so that no command meant for a row can act on one.

// How a row differs from the same path in the older scan.
enum class EChangeKind : std::uint8_t {
    Same,   // the same size
    Grown,  // larger now
    Shrunk, // smaller now
    New,    // the older scan had no entry of that name
    Gone,   // only in the older scan (SListingChanges::gone)
};

// A signed number of bytes as sign and magnitude: the difference of two
// 128-bit counts needs 129 bits.
struct SByteChange {
    TByteCount magnitude = 0;
    bool negative = false; // never set with a magnitude of 0

    bool IsZero() const { return magnitude == 0; }
    friend bool operator==(const SByteChange&, const SByteChange&) = default;
};

// now - then, exactly.
SByteChange Difference(TByteCount now, TByteCount then);

// One row's change, in the listing's row order.
struct SRowChange {
    EChangeKind kind = EChangeKind::New;
    SByteChange change;    // size now - size then; a new row: its whole size
    TByteCount before = 0; // the size then (0 for a new row)
    // The entry was of another kind then (a file then, a folder now, or a
    // link): its change is still the difference of the sizes. was says what
    // it was then.
    bool kindChanged = false;
    ETreeKind was = ETreeKind::File;
};

// An entry of the older scan's folder that the listing has no row for.
struct SGoneEntry {
    std::string name; // its exact bytes
    ETreeKind kind = ETreeKind::File;
    bool mountPoint = false; // a folder with another filesystem mounted, then
    TByteCount size = 0;     // its size then; its change is minus this
};

struct SListingChanges {
    std::vector<SRowChange> rows; // one for each row of the listing, same order
    // Largest first, equal sizes in the byte order of their names.
    std::vector<SGoneEntry> gone;
    bool folderFound = false;   // false: the older scan has no such folder, every row is new
    TByteCount totalBefore = 0; // the folder's total then, as the listing's total counts (0 when not found)
    SByteChange total;          // listing.total - totalBefore
};

// Compares the listing with the folder at the same relative path in old:
// the listing's folder's path in its own tree (RelativePath), "" when the
// listing keeps no tree. Linear in the entries of the two folders plus one
// sort of each side's names. May throw std::bad_alloc.
SListingChanges CompareListing(const SListing& listing, const CFolderTree& old);

// The same with the folder's path relative to old's root given: for a
// listing whose tree's root is not the older scan's root. relative as
// FindFolder takes it ("" for the root, "a/b").
SListingChanges CompareListing(const SListing& listing, std::string_view relative, const CFolderTree& old);

// The text of a change: "+1.2M", "-300k" (FormatSize of the magnitude with
// its sign), "=" for none.
std::string FormatChange(const SByteChange& change);

// The Change text of a row: "new", "=", "+1.2M", "-300k"; a row whose kind
// changed adds what it was: "+1.2M was file", "= was link".
std::string RowChangeText(const SRowChange& row);

// The Change text of a gone entry: "gone -12k" ("gone" alone for one of
// size 0).
std::string GoneChangeText(const SGoneEntry& gone);

// The exact signed decimal digits of a change: "0", "-12288", "+" never written.
std::string ChangeDecimal(const SByteChange& change);

// What the summary line of a compared listing adds:
//   " / changed +1.2M since 14/Nov/2023 22:13:20"
//   " / unchanged since 14/Nov/2023 22:13:20"
// "since an undated scan" when the older scan gave no time; "... since
// <time>: the folder is not in that scan" when it has no such folder.
std::string ChangeSummary(const SListingChanges& changes, bool hasTimestamp, std::int64_t timestamp);

// "same", "grown", "shrunk", "new", "gone".
const char* ChangeKindName(EChangeKind kind);

// "file", "folder", "link", "other".
const char* TreeKindName(ETreeKind kind);
