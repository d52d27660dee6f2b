#pragma once

// The treemap of a folder of a walked tree: every entry below it as a
// rectangle whose area is its size, nested by folder, each folder with a
// frame around what it holds.
//
// The layout is squarified (rows of tiles laid along the shorter side of
// what is left, a row closed as soon as another tile would make its worst
// aspect ratio worse), so that tiles stay close to square and sizes can be
// compared by eye. Areas are worked out in doubles and every edge is then
// rounded to the nearest pixel the same way, so neighbours share their edge
// exactly: no overlap, no gap, and each area is the exact one within the
// rounding of its edges.
//
// Entries whose tile would be smaller than the smallest tile shown are
// merged into one tile per folder (the folder's remainder). A folder's
// inside is shared by its entries alone, in proportion to their weights
// (TileWeight). A folder too small to hold its frame and one tile is one tile of its own.
// So the work is bounded by the tiles shown plus the entries of the folders
// that were opened, never by the entries below or the pixels.

#include "analysis/FolderTree.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEntryWeights;

// What a file is, by the extension of its name: the treemap's colours.
enum class EFileGroup : std::uint8_t {
    Images,
    Video,
    Audio,
    Documents, // with fonts and message catalogues
    Code,
    Archives,
    Packages,   // .deb, .rpm, .apk, .whl, .jar, .snap, .flatpak
    DiskImages, // .iso, .img, .qcow2, .vdi, .vmdk, .raw
    Programs,
    Libraries, // shared: .so, .so.N, .dll
    Objects,   // .o, .a, .obj, kernel modules
    Logs,      // .log, .log.N, .journal, a log compressed
    Other,
};
inline constexpr int kFileGroupCount = 13;

// The group of a file's name, by the text after its last '.' (ASCII case
// ignored). A version or rotation number after it counts for a shared
// library or a log (libc.so.6, app.log.1); a compressed log, kernel module
// or disk image stays in its group (syslog.2.gz, e1000.ko.zst), any other
// compressed file is an archive. Without an extension: a log by its name
// (syslog), a program in a folder named bin or sbin (folderName), else
// Other, as for a dot file (".bashrc") or an extension not in the table.
EFileGroup FileGroupOf(std::string_view name, std::string_view folderName = {});
// The group's name for a legend ("Images", ...).
const char* FileGroupName(EFileGroup group);

struct STileRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    friend bool operator==(const STileRect&, const STileRect&) = default;
};

enum class ETileKind : std::uint8_t {
    Entry,     // a file, link or other entry; or an empty folder
    Frame,     // a folder whose entries are laid out inside it, below in the list
    Folder,    // a folder too small to open: one tile for all it holds
    Remainder, // a folder's entries too small to show, merged
    Gone,      // with weights given: what is gone from a folder since (shrank)
};

inline constexpr std::uint32_t kNoPosition = UINT32_MAX;

struct STreemapTile {
    STileRect rect;
    // Frame and Folder: the folder's own index. Entry, Remainder and Gone:
    // the folder holding it.
    std::uint32_t folder = 0;
    // The entry's position among its folder's entries (a Frame's or a
    // Folder's among its parent's); a Remainder's index in the layout's
    // remainders.
    std::uint32_t position = kNoPosition;
    // The entry's name, in the tree's memory; empty for a Remainder.
    std::string_view name;
    // What the tile's label says: the size of the entry's row; with
    // weights given (STreemapOptions), its weight; a Remainder's, the
    // weight of what it merges.
    TByteCount size = 0;
    // Frames around it: 0 for the listed folder's own entries.
    std::uint16_t depth = 0;
    ETileKind kind = ETileKind::Entry;
    EFileGroup group = EFileGroup::Other; // an Entry's; Other for the rest
    // With weights given: the entry shrank by its weight (CEntryWeights).
    bool shrank = false;
};

struct STreemapOptions {
    ESizeMeasure measure = ESizeMeasure::Listing;
    // An entry whose tile would cover less than minTile * minTile pixels is
    // merged into its folder's remainder. At least 1.
    int minTile = 2;
    // Each frame's border, in pixels on every side.
    int frame = 1;
    // The height of the line naming a folder at the top of its frame, given
    // to a frame at least three such lines high and wide; 0 for none.
    int header = 0;
    // When it becomes true the layout stops and gives what it has.
    const std::atomic<bool>* cancel = nullptr;
    // Set: the weights tiles get instead of TileWeight (the growth since an
    // older scan); they must be of the tree laid out. An entry weighing 0
    // takes no room.
    const CEntryWeights* weights = nullptr;
};

// The weight an entry's tile gets: the room it takes by the measure (under
// the listing rule its length or total plus the cluster it costs, so that a
// folder's entries add up to the folder; under the allocated measure its
// blocks). A folder of a stopped walk not walked to its end weighs what was
// counted, as its row shows it; a removed entry weighs nothing.
TByteCount TileWeight(const CFolderTree& tree, const STreeEntry& entry, ESizeMeasure measure);

// What a Remainder tile merges.
struct STreemapRemainder {
    TByteCount weight = 0;   // the merged entries' weights
    std::uint32_t count = 0; // entries merged
};

struct STreemapLayout {
    std::vector<STreemapTile> tiles;
    std::vector<STreemapRemainder> remainders;
};

// The treemap of folder (an index into tree) inside bounds: tiles in
// pre-order (a Frame before everything inside it), so that painting them in
// order draws each inside its frame and the last tile holding a point is the
// deepest. folder's own frame is not drawn: bounds is all its inside. An
// empty folder, an empty or too small bounds give no tiles. Reads the tree
// only; may run on any thread while no one changes it. May throw
// std::bad_alloc.
STreemapLayout LayoutTreemap(const CFolderTree& tree, std::uint32_t folder, const STileRect& bounds,
                             const STreemapOptions& options);

// Squarified rectangles for weights (descending, all > 0) filling bounds
// (width and height > 0) in proportion: the layout of one folder's entries.
// Rounded as above; the i-th rectangle is weights[i]'s (possibly empty when
// the rounding leaves it no pixel).
std::vector<STileRect> Squarify(const std::vector<double>& weights, const STileRect& bounds);

// The last tile of tiles (in layout order) holding the point: the deepest
// one there; nullptr when none does.
const STreemapTile* TileAt(const std::vector<STreemapTile>& tiles, int x, int y);

// What a tile stands for, for a tool tip or a click.
struct STileEntry {
    std::string relativePath; // from the listed folder, '/'-separated, raw bytes;
                              // a Remainder's is its folder's ("" at the top)
    TByteCount size = 0;      // the size a row of the entry shows (a Remainder: the
                              // weight of what it merges)
    std::uint32_t count = 1;  // entries it stands for (a Remainder: how many merged)
    // The entry's position among the listed folder's entries, for the one of
    // them that holds the tile or is the tile; nullopt for the listed
    // folder's own remainder.
    std::optional<std::uint32_t> topPosition;
    // The folder a double click goes into: a Frame's or Folder's own, else
    // the folder holding the tile (the listed folder for its own entries).
    std::uint32_t folder = 0;
    // The tile is one of the listed folder's own entries (a row of its
    // listing, at topPosition among the folder's entries).
    bool isTopEntry = false;
    // The tile is a Remainder: count entries of the folder at relativePath;
    // or a Gone tile (gone): what is gone from that folder (count 0).
    bool merged = false;
    bool gone = false;
};

// What tile (one of layout's, from LayoutTreemap(tree, root, ...)) stands
// for, read from tree. nullopt when the tree no longer holds it (removed
// since).
std::optional<STileEntry> DescribeTile(const CFolderTree& tree, std::uint32_t root,
                                       const STreemapLayout& layout, const STreemapTile& tile,
                                       ESizeMeasure measure);
