/*
 * Lays a folder tree out as a squarified treemap and sorts files into kinds by name. LayoutTreemap
 * starts CLayout::Folder at one folder. Folder weighs the entries and folds those too small to
 * draw into one remainder tile. It sorts the rest largest first, cuts the rectangle with Squarify,
 * and recurses into folders whose inner rectangle is big enough. A folder's tile is appended
 * before the tiles inside it, so TileAt searches from the back. DescribeTile maps a tile back to
 * its entry, remainder or gone part. FileGroupOf classifies by extension through a sorted table,
 * with rules for compressed and versioned names.
 */
#include "analysis/TreemapLayout.h"

#include "analysis/GrowthWeights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

struct SExtension {
    std::string_view text;
    EFileGroup group;
};

// Lower case; sorted below, for a binary search.
constexpr SExtension kUnsortedExtensions[] = {
    // Images
    {"bmp", EFileGroup::Images},
    {"gif", EFileGroup::Images},
    {"heic", EFileGroup::Images},
    {"ico", EFileGroup::Images},
    {"jpeg", EFileGroup::Images},
    {"jpg", EFileGroup::Images},
    {"png", EFileGroup::Images},
    {"psd", EFileGroup::Images},
    {"svg", EFileGroup::Images},
    {"svgz", EFileGroup::Images},
    {"tif", EFileGroup::Images},
    {"tiff", EFileGroup::Images},
    {"webp", EFileGroup::Images},
    {"xcf", EFileGroup::Images},
    {"xpm", EFileGroup::Images},
    // Video
    {"avi", EFileGroup::Video},
    {"flv", EFileGroup::Video},
    {"m4v", EFileGroup::Video},
    {"mkv", EFileGroup::Video},
    {"mov", EFileGroup::Video},
    {"mp4", EFileGroup::Video},
    {"mpeg", EFileGroup::Video},
    {"mpg", EFileGroup::Video},
    {"webm", EFileGroup::Video},
    {"wmv", EFileGroup::Video},
    // Audio
    {"aac", EFileGroup::Audio},
    {"flac", EFileGroup::Audio},
    {"m4a", EFileGroup::Audio},
    {"mid", EFileGroup::Audio},
    {"mp3", EFileGroup::Audio},
    {"ogg", EFileGroup::Audio},
    {"opus", EFileGroup::Audio},
    {"wav", EFileGroup::Audio},
    {"wma", EFileGroup::Audio},
    // Documents, fonts and message catalogues
    {"csv", EFileGroup::Documents},
    {"djvu", EFileGroup::Documents},
    {"doc", EFileGroup::Documents},
    {"docx", EFileGroup::Documents},
    {"epub", EFileGroup::Documents},
    {"htm", EFileGroup::Documents},
    {"html", EFileGroup::Documents},
    {"md", EFileGroup::Documents},
    {"mo", EFileGroup::Documents},
    {"odp", EFileGroup::Documents},
    {"ods", EFileGroup::Documents},
    {"odt", EFileGroup::Documents},
    {"otf", EFileGroup::Documents},
    {"pdf", EFileGroup::Documents},
    {"ppt", EFileGroup::Documents},
    {"pptx", EFileGroup::Documents},
    {"ps", EFileGroup::Documents},
    {"rtf", EFileGroup::Documents},
    {"tex", EFileGroup::Documents},
    {"tsv", EFileGroup::Documents},
    {"ttf", EFileGroup::Documents},
    {"txt", EFileGroup::Documents},
    {"woff", EFileGroup::Documents},
    {"woff2", EFileGroup::Documents},
    {"xls", EFileGroup::Documents},
    {"xlsx", EFileGroup::Documents},
    // Code
    {"c", EFileGroup::Code},
    {"cc", EFileGroup::Code},
    {"cpp", EFileGroup::Code},
    {"cs", EFileGroup::Code},
    {"css", EFileGroup::Code},
    {"cxx", EFileGroup::Code},
    {"go", EFileGroup::Code},
    {"h", EFileGroup::Code},
    {"hpp", EFileGroup::Code},
    {"inc", EFileGroup::Code},
    {"java", EFileGroup::Code},
    {"js", EFileGroup::Code},
    {"json", EFileGroup::Code},
    {"pas", EFileGroup::Code},
    {"php", EFileGroup::Code},
    {"pl", EFileGroup::Code},
    {"pm", EFileGroup::Code},
    {"pp", EFileGroup::Code},
    {"py", EFileGroup::Code},
    {"rb", EFileGroup::Code},
    {"rs", EFileGroup::Code},
    {"sh", EFileGroup::Code},
    {"ts", EFileGroup::Code},
    {"xml", EFileGroup::Code},
    {"yaml", EFileGroup::Code},
    {"yml", EFileGroup::Code},
    // Archives
    {"7z", EFileGroup::Archives},
    {"bz2", EFileGroup::Archives},
    {"gz", EFileGroup::Archives},
    {"lz4", EFileGroup::Archives},
    {"rar", EFileGroup::Archives},
    {"tar", EFileGroup::Archives},
    {"tgz", EFileGroup::Archives},
    {"xz", EFileGroup::Archives},
    {"zip", EFileGroup::Archives},
    {"zst", EFileGroup::Archives},
    // Packages
    {"apk", EFileGroup::Packages},
    {"deb", EFileGroup::Packages},
    {"flatpak", EFileGroup::Packages},
    {"jar", EFileGroup::Packages},
    {"jmod", EFileGroup::Packages},
    {"rpm", EFileGroup::Packages},
    {"snap", EFileGroup::Packages},
    {"udeb", EFileGroup::Packages},
    {"whl", EFileGroup::Packages},
    // Disk images
    {"img", EFileGroup::DiskImages},
    {"iso", EFileGroup::DiskImages},
    {"qcow2", EFileGroup::DiskImages},
    {"raw", EFileGroup::DiskImages},
    {"vdi", EFileGroup::DiskImages},
    {"vhd", EFileGroup::DiskImages},
    {"vhdx", EFileGroup::DiskImages},
    {"vmdk", EFileGroup::DiskImages},
    // Programs
    {"appimage", EFileGroup::Programs},
    {"bin", EFileGroup::Programs},
    {"class", EFileGroup::Programs},
    {"exe", EFileGroup::Programs},
    {"pyc", EFileGroup::Programs},
    // Shared libraries
    {"dll", EFileGroup::Libraries},
    {"dylib", EFileGroup::Libraries},
    {"so", EFileGroup::Libraries},
    // Object files and what is built of them
    {"a", EFileGroup::Objects},
    {"bc", EFileGroup::Objects},
    {"ko", EFileGroup::Objects},
    {"lib", EFileGroup::Objects},
    {"o", EFileGroup::Objects},
    {"obj", EFileGroup::Objects},
    {"ppu", EFileGroup::Objects},
    // Logs and journals
    {"journal", EFileGroup::Logs},
    {"journal~", EFileGroup::Logs},
    {"log", EFileGroup::Logs},
};

// Sorted at compile time, so the table above can stay grouped by kind while GroupOfExtension's
// binary search still gets the order it needs.
constexpr auto SortedExtensions() {
    std::array<SExtension, std::size(kUnsortedExtensions)> sorted{};
    std::copy(std::begin(kUnsortedExtensions), std::end(kUnsortedExtensions), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const SExtension& a, const SExtension& b) { return a.text < b.text; });
    return sorted;
}
constexpr auto kExtensions = SortedExtensions();

// Strictly increasing neighbours prove both the order and that no text appears twice; a duplicate
// fails the build through the static_assert below.
constexpr bool UniqueTexts() {
    for (std::size_t i = 1; i < kExtensions.size(); ++i)
        if (!(kExtensions[i - 1].text < kExtensions[i].text))
            return false;
    return true;
}
static_assert(UniqueTexts(), "an extension must be in the table once");

// Logs kept under a name of their own, without an extension.
constexpr std::string_view kLogNames[] = {"dmesg", "messages", "syslog"};

// The longest extension in the table.
constexpr std::size_t kMaxExtension = 8;

// Cuts the text after the last '.' off stem and gives it; nullopt when
// stem has none (a leading dot, as in ".bashrc", starts no extension).
std::optional<std::string_view> CutExtension(std::string_view& stem) {
    // The last dot is taken, so "a.tar.gz" gives "gz" and leaves "a.tar". A trailing dot, as in
    // "a.", gives an empty extension, which GroupOfExtension refuses.
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view extension = stem.substr(dot + 1);
    stem = stem.substr(0, dot);
    return extension;
}

std::optional<EFileGroup> GroupOfExtension(std::string_view extension) {
    // An extension longer than every table text cannot match, and this bound also keeps the
    // lower-case copy inside the fixed buffer.
    if (extension.empty() || extension.size() > kMaxExtension)
        return std::nullopt;
    char lower[kMaxExtension];
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        // Only ASCII capitals are lowered, so "JPG" finds "jpg"; any other byte, UTF-8 included,
        // is compared as it is.
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower, extension.size());
    // lower_bound finds the first text not below key, which is a hit only when it equals key
    // exactly.
    const auto found = std::lower_bound(kExtensions.begin(), kExtensions.end(), key,
                                        [](const SExtension& a, std::string_view b) { return a.text < b; });
    if (found == kExtensions.end() || found->text != key)
        return std::nullopt;
    return found->group;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Of the Archives extensions, only these five are checked for a compressed single file whose inner
// kind may count; "zip", "tar" or "tgz" stay Archives. The check is case-insensitive.
bool IsCompression(std::string_view extension) {
    for (const std::string_view known : {"gz", "xz", "zst", "bz2", "lz4"})
        if (extension.size() == known.size() &&
            std::equal(extension.begin(), extension.end(), known.begin(),
                       [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; }))
            return true;
    return false;
}

// Exact and case-sensitive: "syslog" matches, "Syslog" or "syslog2" do not.
bool IsLogName(std::string_view name) {
    return std::find(std::begin(kLogNames), std::end(kLogNames), name) != std::end(kLogNames);
}

// Halves round up, negatives included: -0.5 gives floor(0) = 0.
int Round(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

// Both corners are rounded rather than the width, so two tiles sharing an edge in doubles share it
// in pixels, with no gap or overlap; a size that would come out negative is clamped to zero.
STileRect Rounded(double x0, double y0, double x1, double y1) {
    const int left = Round(x0);
    const int top = Round(y0);
    return {left, top, std::max(Round(x1) - left, 0), std::max(Round(y1) - top, 0)};
}

// Bruls' measure of a row: its worst aspect ratio, from its largest and
// smallest areas, their sum, and the side it is laid along.
double Worst(double largest, double smallest, double sum, double side) {
    // With areas already in pixels, a row of total area sum along a side has thickness sum/side. A
    // tile of area a in it has aspect max(side²a/sum², sum²/(side²a)). largest bounds the first
    // term and smallest the second. Example: side 10, one tile of 50: max(100·50/2500, 2500/5000)
    // = 2.
    const double side2 = side * side;
    const double sum2 = sum * sum;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// One entry of a folder that may get a tile.
struct SCandidate {
    // What the tile's area follows: the entry's TileWeight, or the weight options.weights gives;
    // an entry of weight 0 never becomes a candidate.
    TByteCount weight = 0;
    TByteCount size = 0; // what its tile says: the row's size, or the weight given
    std::string_view name;
    // The entry's index in ForEachEntry order, counting skipped entries too; kNoPosition for the
    // gone part.
    std::uint32_t position = 0;
    std::uint32_t sub = kNoPosition; // a folder to open: its index
    ETreeKind kind = ETreeKind::File;
    bool openable = false; // a walked folder with something inside
    bool shrank = false;   // by the weights given: it shrank by its weight
    bool gone = false;     // what is gone from the folder since (weights given)
};

// One layout pass. Folder recurses into sub-folders and appends to m_out, so a folder's tile
// always precedes the tiles inside it.
class CLayout {
  public:
    CLayout(const CFolderTree& tree, const STreemapOptions& options, STreemapLayout& out)
        : m_tree(tree), m_options(options), m_out(out) {
        // The smallest tile area worth drawing, in pixels: minTile squared, with minTile taken as
        // at least 1; minTile 3 gives 9.
        m_minArea = static_cast<double>(std::max(options.minTile, 1)) * std::max(options.minTile, 1);
    }

    // name: the folder's own, for telling its files' groups.
    void Folder(std::uint32_t folder, std::string_view name, const STileRect& inside, std::uint16_t depth);

  private:
    bool Cancelled() const {
        // Only the flag itself is read, so a relaxed load is enough; a cancelled layout just stops
        // adding tiles.
        return m_options.cancel != nullptr && m_options.cancel->load(std::memory_order_relaxed);
    }
    STileRect Inside(const STileRect& rect) const;

    const CFolderTree& m_tree;
    const STreemapOptions& m_options;
    STreemapLayout& m_out;
    double m_minArea = 4;
    // Per depth, reused: a folder's candidates and its tiles' weights.
    std::vector<std::vector<SCandidate>> m_candidates;
    std::vector<std::vector<double>> m_weights;
};

STileRect CLayout::Inside(const STileRect& rect) const {
    // The frame comes off every side. The header strip comes off only when the rectangle is at
    // least three headers high and wide, so a small folder keeps its room. Example: 30×30, frame
    // 1, header 8 gives 28×28 at (x+1, y+1), then 28×20 at y+9. Sizes may go negative, which
    // Folder treats as no room.
    const int frame = std::max(m_options.frame, 0);
    STileRect inside{rect.x + frame, rect.y + frame, rect.width - 2 * frame, rect.height - 2 * frame};
    const int header = m_options.header;
    if (header > 0 && rect.height >= 3 * header && rect.width >= 3 * header) {
        inside.y += header;
        inside.height -= header;
    }
    return inside;
}

void CLayout::Folder(std::uint32_t folder, std::string_view name, const STileRect& inside,
                     std::uint16_t depth) {
    // No room means no tiles, and a cancelled pass adds none.
    if (Cancelled() || inside.width <= 0 || inside.height <= 0)
        return;
    // A depth reached for the first time gets its slot in both tables; the tables grow only here,
    // before this depth's vectors are moved out.
    if (m_candidates.size() <= depth) {
        m_candidates.resize(depth + 1u);
        m_weights.resize(depth + 1u);
    }
    // Moved out while this folder is laid out, so that the folders below
    // may grow the tables; moved back at the end.
    std::vector<SCandidate> kept = std::move(m_candidates[depth]);
    std::vector<double> weights = std::move(m_weights[depth]);
    kept.clear();
    weights.clear();

    // An entry is kept while it could still be large enough; the bar rises
    // with the sum seen so far, so that a folder of a million tiny entries
    // keeps a few at the start rather than all of them. What the final sum
    // makes too small is merged below.
    const double area = static_cast<double>(inside.width) * inside.height;
    TByteCount total = 0;
    std::uint32_t count = 0;
    std::uint32_t position = 0;
    m_tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
        // position counts every entry, zero weights included, so it stays the index DescribeTile
        // and options.weights look entries up by.
        const std::uint32_t at = position++;
        const TByteCount weight = m_options.weights ? m_options.weights->Weight(folder, at)
                                                    : TileWeight(m_tree, entry, m_options.measure);
        if (weight == 0)
            return;
        total += weight;
        ++count;
        // Dropped when weight/total < minArea/area. Early on total is small, so nearly everything
        // passes. Example: area 10000, minArea 9, total so far 1,000,000: weight 900 gives
        // 9,000,000, not less, and is kept; 899 is dropped. A dropped entry still adds to total
        // and count, so it ends up in the remainder.
        if (static_cast<double>(weight) * area < m_minArea * static_cast<double>(total))
            return;
        SCandidate& candidate = kept.emplace_back();
        candidate.weight = weight;
        if (m_options.weights) {
            candidate.size = weight;
            candidate.shrank = m_options.weights->Shrank(folder, at);
        } else {
            // A mount point's tile shows size 0 because it was never walked; its area still
            // follows whatever weight TileWeight gave it.
            const bool unwalked = entry.kind == ETreeKind::Folder &&
                                  (entry.mountPoint || m_tree.Folder(entry.folder).mountPoint);
            candidate.size = unwalked ? 0 : m_tree.EntrySize(entry, m_options.measure);
        }
        candidate.name = entry.name;
        candidate.position = at;
        candidate.kind = entry.kind;
        if (entry.kind == ETreeKind::Folder) {
            const STreeFolder& sub = m_tree.Folder(entry.folder);
            candidate.sub = entry.folder;
            // Only a walked folder with entries may be opened into a frame; any other folder gets
            // a solid tile.
            candidate.openable = !entry.mountPoint && !sub.mountPoint && sub.entryCount > 0;
        }
    });
    // What is gone from the folder takes its room beside what is there.
    const TByteCount gone = m_options.weights ? m_options.weights->GoneWeight(folder) : 0;
    // The gone part counts as one more candidate, in total and in count, so it is measured against
    // the same bar as the entries.
    if (gone > 0) {
        total += gone;
        ++count;
        SCandidate& candidate = kept.emplace_back();
        candidate.weight = gone;
        candidate.size = gone;
        candidate.position = kNoPosition;
        candidate.shrank = true;
        candidate.gone = true;
    }
    // With nothing to lay out, or cancelled, the vectors are still handed back so the next folder
    // at this depth reuses them.
    if (total == 0 || Cancelled()) {
        m_candidates[depth] = std::move(kept);
        m_weights[depth] = std::move(weights);
        return;
    }
    const double whole = static_cast<double>(total);
    const auto small = [&](const SCandidate& candidate) {
        return static_cast<double>(candidate.weight) * area < m_minArea * whole;
    };
    // The same test again against the final sum. total only grew since an entry passed, so this
    // drops what the whole folder makes too small.
    kept.erase(std::remove_if(kept.begin(), kept.end(), small), kept.end());
    TByteCount shown = 0;
    for (const SCandidate& candidate : kept)
        shown += candidate.weight;
    // Largest first, as the squarified rows need; equal weights in the
    // folder's order, so that a layout never depends on the sort.
    std::sort(kept.begin(), kept.end(), [](const SCandidate& a, const SCandidate& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.position < b.position;
    });
    // Everything not drawn on its own: entries dropped by either test, plus the gone part when it
    // was dropped.
    const TByteCount merged = total - shown;
    // What is gone is no entry: merged, it is not counted as one.
    const bool goneMerged =
        gone > 0 && std::none_of(kept.begin(), kept.end(), [](const SCandidate& c) { return c.gone; });
    // count holds every weighted entry plus the gone part. Example: 10 entries and a gone part
    // give 11; with 4 kept and the gone part merged, the remainder holds 11 − 4 − 1 = 6 entries.
    const auto mergedCount = static_cast<std::uint32_t>(count - kept.size() - (goneMerged ? 1 : 0));
    // The remainder takes its place among the tiles by its weight.
    std::size_t remainderAt = kept.size();
    // The remainder goes after every kept tile at least as heavy, so weights stay in descending
    // order for Squarify; with merged 0 it gets no slot.
    if (merged > 0) {
        remainderAt = 0;
        while (remainderAt < kept.size() && kept[remainderAt].weight >= merged)
            ++remainderAt;
    }
    // The loop runs one past the end so the remainder can also take the last place.
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (i == remainderAt && merged > 0)
            weights.push_back(static_cast<double>(merged));
        if (i < kept.size())
            weights.push_back(static_cast<double>(kept[i].weight));
    }
    const std::vector<STileRect> rects = Squarify(weights, inside);

    // rects and weights share an index, and next walks kept past the remainder's slot. A candidate
    // stays paired with its rect even when that rect rounds to nothing and is skipped.
    std::size_t next = 0; // into kept
    for (std::size_t i = 0; i < rects.size() && !Cancelled(); ++i) {
        const STileRect& rect = rects[i];
        if (merged > 0 && i == remainderAt) {
            if (rect.width > 0 && rect.height > 0) {
                STreemapTile& tile = m_out.tiles.emplace_back();
                tile.rect = rect;
                tile.folder = folder;
                // A remainder tile's position indexes m_out.remainders, not the folder's entries;
                // DescribeTile reads its weight and count there.
                tile.position = static_cast<std::uint32_t>(m_out.remainders.size());
                tile.depth = depth;
                tile.kind = ETileKind::Remainder;
                tile.size = merged;
                m_out.remainders.push_back({merged, mergedCount});
            }
            continue;
        }
        const SCandidate& candidate = kept[next++];
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        STreemapTile tile;
        tile.rect = rect;
        tile.position = candidate.position;
        tile.name = candidate.name;
        tile.size = candidate.size;
        tile.shrank = candidate.shrank;
        tile.depth = depth;
        if (candidate.gone) {
            tile.folder = folder;
            tile.kind = ETileKind::Gone;
            m_out.tiles.push_back(tile);
            continue;
        }
        // A non-folder entry is a leaf; only regular files get a group, and the holding folder's
        // name feeds the bin/sbin rule.
        if (candidate.sub == kNoPosition) {
            tile.folder = folder;
            tile.kind = ETileKind::Entry;
            if (candidate.kind == ETreeKind::File)
                tile.group = FileGroupOf(candidate.name, name);
            m_out.tiles.push_back(tile);
            continue;
        }
        tile.folder = candidate.sub;
        const STileRect within = Inside(rect);
        // A folder opens into a frame only when it has entries, its inner rectangle keeps at least
        // minTile on both sides, and the depth still fits in uint16_t; otherwise it is a single
        // Folder tile.
        const bool open = candidate.openable && within.width >= m_options.minTile &&
                          within.height >= m_options.minTile && depth < UINT16_MAX;
        // Pushed before recursing, so the frame precedes its contents and TileAt, searching from
        // the back, finds the contents first.
        tile.kind = open ? ETileKind::Frame : ETileKind::Folder;
        m_out.tiles.push_back(tile);
        if (open)
            Folder(candidate.sub, candidate.name, within, static_cast<std::uint16_t>(depth + 1));
    }
    // The vectors go back to their depth for reuse; a deeper call may have resized the tables, but
    // never touches this depth's slot.
    m_candidates[depth] = std::move(kept);
    m_weights[depth] = std::move(weights);
}

// The folder holding folder that is an entry of root, and its position
// there; nullopt when folder is not below root.
std::optional<std::uint32_t> TopPosition(const CFolderTree& tree, std::uint32_t root, std::uint32_t folder) {
    // Climbs parents from folder until one whose parent is root, then finds that folder's index
    // among root's entries. Folder 0 is taken as the top, so reaching it means root is not above
    // folder.
    if (folder == root || folder >= tree.FolderCount())
        return std::nullopt;
    std::uint32_t top = folder;
    while (tree.Folder(top).parent != root) {
        if (top == 0)
            return std::nullopt; // climbed past the top without meeting root
        top = tree.Folder(top).parent;
    }
    std::optional<std::uint32_t> found;
    std::uint32_t position = 0;
    tree.ForEachEntry(root, [&](const STreeEntry& entry) {
        if (!found && entry.kind == ETreeKind::Folder && entry.folder == top)
            found = position;
        ++position;
    });
    return found;
}

// The path of folder from root ("" for root itself).
std::string PathFrom(const CFolderTree& tree, std::uint32_t root, std::uint32_t folder) {
    // Cuts root's path and the slash after it off the front. Example: root "a/b" and folder
    // "a/b/c/d" give "c/d"; folder "a/b" itself gives "".
    const std::string base = tree.RelativePath(root);
    std::string path = tree.RelativePath(folder);
    if (!base.empty())
        path.erase(0, std::min(path.size(), base.size() + 1));
    return path;
}

// Adds a slash only between parts, so an empty path gives just name.
std::string Joined(std::string path, std::string_view name) {
    if (!path.empty())
        path += '/';
    path += name;
    return path;
}

} // namespace

// Checks run in this order: no extension, a known extension with compression, an unknown all-digit
// extension, then the plain table lookup. Example: "syslog.1.gz" is compressed, so "syslog.1" is
// classed. Its digits are cut, leaving "syslog" with no extension, which is a log name, so the
// result is Logs.
EFileGroup FileGroupOf(std::string_view name, std::string_view folderName) {
    std::string_view stem = name;
    std::optional<std::string_view> extension = CutExtension(stem);
    // Without an extension only the log names and a holding folder called "bin" or "sbin" tell a
    // kind.
    if (!extension)
        return IsLogName(stem)                               ? EFileGroup::Logs
               : folderName == "bin" || folderName == "sbin" ? EFileGroup::Programs
                                                             : EFileGroup::Other;
    const std::optional<EFileGroup> group = GroupOfExtension(*extension);
    // The stem is classed again without the folder name. "kern.log.gz" gives Logs, while
    // "a.tar.gz" gives Archives, since a tarball is no kind of its own.
    if (group == EFileGroup::Archives && IsCompression(*extension)) {
        // A compressed file is what it holds where that is a kind of its
        // own: a rotated log, a kernel module, a disk image.
        const EFileGroup inner = FileGroupOf(stem);
        return inner == EFileGroup::Logs || inner == EFileGroup::Objects || inner == EFileGroup::DiskImages
                   ? inner
                   : EFileGroup::Archives;
    }
    // Digit extensions are cut one by one: "libssl.so.3.0.2" drops "2", "0" and "3" and reaches
    // "so". Only Libraries and Logs are taken after such a suffix, so "clip.mp4.1" gives Other.
    if (!group && AllDigits(*extension)) {
        // A version or a rotation after the extension: libc.so.6,
        // libssl.so.3.0.2, app.log.1, syslog.2.
        while (extension && AllDigits(*extension))
            extension = CutExtension(stem);
        if (!extension)
            return IsLogName(stem) ? EFileGroup::Logs : EFileGroup::Other;
        const std::optional<EFileGroup> versioned = GroupOfExtension(*extension);
        return versioned == EFileGroup::Libraries || versioned == EFileGroup::Logs ? *versioned
                                                                                   : EFileGroup::Other;
    }
    return group.value_or(EFileGroup::Other);
}

// English display names; Other and any value not listed fall through to "Other".
const char* FileGroupName(EFileGroup group) {
    switch (group) {
    case EFileGroup::Images:
        return "Images";
    case EFileGroup::Video:
        return "Video";
    case EFileGroup::Audio:
        return "Audio";
    case EFileGroup::Archives:
        return "Archives";
    case EFileGroup::Documents:
        return "Documents";
    case EFileGroup::Code:
        return "Code";
    case EFileGroup::Packages:
        return "Packages";
    case EFileGroup::DiskImages:
        return "Disk images";
    case EFileGroup::Programs:
        return "Programs";
    case EFileGroup::Libraries:
        return "Libraries";
    case EFileGroup::Objects:
        return "Object files";
    case EFileGroup::Logs:
        return "Logs";
    case EFileGroup::Other:
        break;
    }
    return "Other";
}

// Under the Listing measure every entry adds one cluster, so an empty file and a never-walked
// mount point still get some room. Other measures add nothing, so an empty file weighs 0 and gets
// no tile. A removed entry weighs 0.
TByteCount TileWeight(const CFolderTree& tree, const STreeEntry& entry, ESizeMeasure measure) {
    if (entry.removed)
        return 0;
    const TByteCount cluster = measure == ESizeMeasure::Listing ? tree.Cluster() : 0;
    if (entry.kind == ETreeKind::Folder) {
        const STreeFolder& sub = tree.Folder(entry.folder);
        if (entry.mountPoint || sub.mountPoint)
            return cluster; // never walked: its own cluster, as its row counts it
    }
    return tree.EntrySize(entry, measure) + cluster;
}

// Lays rows of tiles along the shorter side, adding a tile to a row while that keeps the row's
// worst aspect from growing. weights should be in descending order, so each row's first tile is
// its largest. Returns one rect per weight, by index.
std::vector<STileRect> Squarify(const std::vector<double>& weights, const STileRect& bounds) {
    const std::size_t n = weights.size();
    std::vector<STileRect> out(n);
    if (n == 0 || bounds.width <= 0 || bounds.height <= 0)
        return out;
    // What is left to lay out from each tile on.
    std::vector<double> after(n + 1, 0.0);
    // after[i] is the sum of weights from i to the end, so a row's weight is after[i] −
    // after[end].
    for (std::size_t i = n; i-- > 0;)
        after[i] = after[i + 1] + weights[i];
    const double right = static_cast<double>(bounds.x) + bounds.width;
    const double bottom = static_cast<double>(bounds.y) + bounds.height;
    double x = bounds.x;
    double y = bounds.y;
    std::size_t i = 0;
    while (i < n) {
        const double width = right - x;
        const double height = bottom - y;
        const double remaining = after[i];
        // Nothing left to lay out, or no room left: the remaining rects keep the value they were
        // created with. The negated test also stops on NaN.
        if (!(remaining > 0) || width <= 0 || height <= 0)
            break;
        // scale turns a weight into pixels of the rectangle still free, so the rows fill it
        // exactly.
        const double scale = width * height / remaining;
        const double side = std::min(width, height);
        const double first = weights[i] * scale;
        double rowArea = first;
        double best = Worst(first, first, rowArea, side);
        std::size_t end = i + 1;
        // first is the row's largest tile because weights are descending, so only the newest,
        // smallest area can worsen the smallest-tile term.
        while (end < n) {
            const double area = weights[end] * scale;
            const double worst = Worst(first, area, rowArea + area, side);
            if (worst > best)
                break;
            best = worst;
            rowArea += area;
            ++end;
        }
        const double rowWeight = after[i] - after[end];
        // The last row runs to the far edge, so double rounding leaves no strip unfilled.
        const bool last = end == n;
        // A wide rectangle gets a column at its left, laid along its height, the shorter side; a
        // tall one gets a row at its top.
        if (width >= height) {
            // A column at the left, its tiles from top to bottom.
            const double edge = last ? right : x + width * rowWeight / remaining;
            double at = y;
            for (std::size_t k = i; k < end; ++k) {
                const double next = k + 1 == end ? bottom : at + height * weights[k] / rowWeight;
                out[k] = Rounded(x, at, edge, next);
                at = next;
            }
            x = edge;
        } else {
            // A row at the top, its tiles from left to right.
            const double edge = last ? bottom : y + height * rowWeight / remaining;
            double at = x;
            for (std::size_t k = i; k < end; ++k) {
                const double next = k + 1 == end ? right : at + width * weights[k] / rowWeight;
                out[k] = Rounded(at, y, next, edge);
                at = next;
            }
            y = edge;
        }
        i = end;
    }
    return out;
}

// The folder's last path component is passed on so files inside a folder named "bin" or "sbin" are
// told as Programs.
STreemapLayout LayoutTreemap(const CFolderTree& tree, std::uint32_t folder, const STileRect& bounds,
                             const STreemapOptions& options) {
    STreemapLayout layout;
    if (folder >= tree.FolderCount() || bounds.width <= 0 || bounds.height <= 0)
        return layout;
    const std::string path = tree.RelativePath(folder);
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    CLayout(tree, options, layout).Folder(folder, name, bounds, 0);
    return layout;
}

// Searched from the back, so a tile inside a frame is found before the frame, which was appended
// earlier and covers it.
const STreemapTile* TileAt(const std::vector<STreemapTile>& tiles, int x, int y) {
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it)
        if (it->rect.Contains(x, y))
            return &*it;
    return nullptr;
}

// A gone or remainder tile is described as merged, by its folder. An entry tile is found again by
// its position in its holding folder and checked not removed. topPosition is the index among
// root's entries of the top-level entry above the tile.
std::optional<STileEntry> DescribeTile(const CFolderTree& tree, std::uint32_t root,
                                       const STreemapLayout& layout, const STreemapTile& tile,
                                       ESizeMeasure measure) {
    if (root >= tree.FolderCount() || tile.folder >= tree.FolderCount())
        return std::nullopt;
    STileEntry described;
    if (tile.kind == ETileKind::Gone) {
        if (tree.Folder(tile.folder).removed)
            return std::nullopt;
        described.relativePath = PathFrom(tree, root, tile.folder);
        described.size = tile.size;
        described.count = 0;
        described.merged = true;
        described.gone = true;
        described.topPosition = TopPosition(tree, root, tile.folder);
        described.folder = tile.folder;
        return described;
    }
    if (tile.kind == ETileKind::Remainder) {
        if (tile.position >= layout.remainders.size() || tree.Folder(tile.folder).removed)
            return std::nullopt;
        described.relativePath = PathFrom(tree, root, tile.folder);
        described.size = layout.remainders[tile.position].weight;
        described.count = layout.remainders[tile.position].count;
        described.merged = true;
        described.topPosition = TopPosition(tree, root, tile.folder);
        described.folder = tile.folder;
        return described;
    }
    // The entry's own folder: a Frame's or Folder's parent.
    const bool isFolder = tile.kind == ETileKind::Frame || tile.kind == ETileKind::Folder;
    // A Frame or Folder tile's folder is the sub-folder itself, so its entry lives in the parent.
    const std::uint32_t holder = isFolder ? tree.Folder(tile.folder).parent : tile.folder;
    std::optional<STreeEntry> found;
    std::uint32_t position = 0;
    tree.ForEachEntry(holder, [&](const STreeEntry& entry) {
        if (position++ == tile.position)
            found = entry;
    });
    if (!found || found->removed || (isFolder && tree.Folder(tile.folder).removed))
        return std::nullopt;
    described.relativePath = Joined(PathFrom(tree, root, holder), found->name);
    const bool mountPoint =
        found->kind == ETreeKind::Folder && (found->mountPoint || tree.Folder(found->folder).mountPoint);
    described.size = mountPoint ? 0 : tree.EntrySize(*found, measure);
    // An entry directly in root is its own top entry; deeper ones climb to the sub-folder of root
    // that holds them.
    described.topPosition =
        holder == root ? std::optional<std::uint32_t>(tile.position) : TopPosition(tree, root, holder);
    described.folder = isFolder ? tile.folder : holder;
    described.isTopEntry = holder == root;
    return described;
}
