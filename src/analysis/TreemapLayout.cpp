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

// Sorted by text, for a binary search; lower case.
constexpr std::array kExtensions = std::to_array<SExtension>({
    {"7z", EFileGroup::Archives},       {"a", EFileGroup::Programs},     {"aac", EFileGroup::Audio},
    {"appimage", EFileGroup::Programs}, {"avi", EFileGroup::Video},      {"bin", EFileGroup::Programs},
    {"bmp", EFileGroup::Images},        {"bz2", EFileGroup::Archives},   {"c", EFileGroup::Code},
    {"cc", EFileGroup::Code},           {"class", EFileGroup::Programs}, {"cpp", EFileGroup::Code},
    {"cs", EFileGroup::Code},           {"css", EFileGroup::Code},       {"csv", EFileGroup::Documents},
    {"cxx", EFileGroup::Code},          {"deb", EFileGroup::Archives},   {"djvu", EFileGroup::Documents},
    {"dll", EFileGroup::Programs},      {"doc", EFileGroup::Documents},  {"docx", EFileGroup::Documents},
    {"epub", EFileGroup::Documents},    {"exe", EFileGroup::Programs},   {"flac", EFileGroup::Audio},
    {"flv", EFileGroup::Video},         {"gif", EFileGroup::Images},     {"go", EFileGroup::Code},
    {"gz", EFileGroup::Archives},       {"h", EFileGroup::Code},         {"heic", EFileGroup::Images},
    {"hpp", EFileGroup::Code},          {"htm", EFileGroup::Documents},  {"html", EFileGroup::Documents},
    {"ico", EFileGroup::Images},        {"iso", EFileGroup::Archives},   {"jar", EFileGroup::Archives},
    {"java", EFileGroup::Code},         {"jpeg", EFileGroup::Images},    {"jpg", EFileGroup::Images},
    {"js", EFileGroup::Code},           {"json", EFileGroup::Code},      {"ko", EFileGroup::Programs},
    {"m4a", EFileGroup::Audio},         {"m4v", EFileGroup::Video},      {"md", EFileGroup::Documents},
    {"mid", EFileGroup::Audio},         {"mkv", EFileGroup::Video},      {"mov", EFileGroup::Video},
    {"mp3", EFileGroup::Audio},         {"mp4", EFileGroup::Video},      {"mpeg", EFileGroup::Video},
    {"mpg", EFileGroup::Video},         {"o", EFileGroup::Programs},     {"odp", EFileGroup::Documents},
    {"ods", EFileGroup::Documents},     {"odt", EFileGroup::Documents},  {"ogg", EFileGroup::Audio},
    {"opus", EFileGroup::Audio},        {"pdf", EFileGroup::Documents},  {"php", EFileGroup::Code},
    {"pl", EFileGroup::Code},           {"png", EFileGroup::Images},     {"ppt", EFileGroup::Documents},
    {"pptx", EFileGroup::Documents},    {"ps", EFileGroup::Documents},   {"psd", EFileGroup::Images},
    {"py", EFileGroup::Code},           {"pyc", EFileGroup::Programs},   {"rar", EFileGroup::Archives},
    {"rb", EFileGroup::Code},           {"rpm", EFileGroup::Archives},   {"rs", EFileGroup::Code},
    {"rtf", EFileGroup::Documents},     {"sh", EFileGroup::Code},        {"so", EFileGroup::Programs},
    {"svg", EFileGroup::Images},        {"tar", EFileGroup::Archives},   {"tex", EFileGroup::Documents},
    {"tgz", EFileGroup::Archives},      {"tif", EFileGroup::Images},     {"tiff", EFileGroup::Images},
    {"ts", EFileGroup::Code},           {"txt", EFileGroup::Documents},  {"wav", EFileGroup::Audio},
    {"webm", EFileGroup::Video},        {"webp", EFileGroup::Images},    {"wma", EFileGroup::Audio},
    {"wmv", EFileGroup::Video},         {"xcf", EFileGroup::Images},     {"xls", EFileGroup::Documents},
    {"xlsx", EFileGroup::Documents},    {"xml", EFileGroup::Code},       {"xz", EFileGroup::Archives},
    {"yaml", EFileGroup::Code},         {"zip", EFileGroup::Archives},   {"zst", EFileGroup::Archives},
});

constexpr bool SortedByText() {
    for (std::size_t i = 1; i < kExtensions.size(); ++i)
        if (!(kExtensions[i - 1].text < kExtensions[i].text))
            return false;
    return true;
}
static_assert(SortedByText(), "the extension table must be sorted for the search");

// The longest extension in the table, with room to spare.
constexpr std::size_t kMaxExtension = 8;

int Round(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

STileRect Rounded(double x0, double y0, double x1, double y1) {
    const int left = Round(x0);
    const int top = Round(y0);
    return {left, top, std::max(Round(x1) - left, 0), std::max(Round(y1) - top, 0)};
}

// Bruls' measure of a row: its worst aspect ratio, from its largest and
// smallest areas, their sum, and the side it is laid along.
double Worst(double largest, double smallest, double sum, double side) {
    const double side2 = side * side;
    const double sum2 = sum * sum;
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// One entry of a folder that may get a tile.
struct SCandidate {
    TByteCount weight = 0;
    std::string_view name;
    std::uint32_t position = 0;
    std::uint32_t sub = kNoPosition; // a folder to open: its index
    ETreeKind kind = ETreeKind::File;
    bool openable = false; // a walked folder with something inside
};

class CLayout {
  public:
    CLayout(const CFolderTree& tree, const STreemapOptions& options, STreemapLayout& out)
        : m_tree(tree), m_options(options), m_out(out) {
        m_minArea = static_cast<double>(std::max(options.minTile, 1)) * std::max(options.minTile, 1);
    }

    void Folder(std::uint32_t folder, const STileRect& inside, std::uint16_t depth);

  private:
    bool Cancelled() const {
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
    const int frame = std::max(m_options.frame, 0);
    STileRect inside{rect.x + frame, rect.y + frame, rect.width - 2 * frame, rect.height - 2 * frame};
    const int header = m_options.header;
    if (header > 0 && rect.height >= 3 * header && rect.width >= 3 * header) {
        inside.y += header;
        inside.height -= header;
    }
    return inside;
}

void CLayout::Folder(std::uint32_t folder, const STileRect& inside, std::uint16_t depth) {
    if (Cancelled() || inside.width <= 0 || inside.height <= 0)
        return;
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
        const std::uint32_t at = position++;
        const TByteCount weight = m_options.weights ? m_options.weights->Weight(folder, at)
                                                    : TileWeight(m_tree, entry, m_options.measure);
        if (weight == 0)
            return;
        total += weight;
        ++count;
        if (static_cast<double>(weight) * area < m_minArea * static_cast<double>(total))
            return;
        SCandidate& candidate = kept.emplace_back();
        candidate.weight = weight;
        candidate.name = entry.name;
        candidate.position = at;
        candidate.kind = entry.kind;
        if (entry.kind == ETreeKind::Folder) {
            const STreeFolder& sub = m_tree.Folder(entry.folder);
            candidate.sub = entry.folder;
            candidate.openable = !entry.mountPoint && !sub.mountPoint && sub.entryCount > 0;
        }
    });
    if (total == 0 || Cancelled()) {
        m_candidates[depth] = std::move(kept);
        m_weights[depth] = std::move(weights);
        return;
    }
    const double whole = static_cast<double>(total);
    const auto small = [&](const SCandidate& candidate) {
        return static_cast<double>(candidate.weight) * area < m_minArea * whole;
    };
    kept.erase(std::remove_if(kept.begin(), kept.end(), small), kept.end());
    TByteCount shown = 0;
    for (const SCandidate& candidate : kept)
        shown += candidate.weight;
    // Largest first, as the squarified rows need; equal weights in the
    // folder's order, so that a layout never depends on the sort.
    std::sort(kept.begin(), kept.end(), [](const SCandidate& a, const SCandidate& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.position < b.position;
    });
    const TByteCount merged = total - shown;
    const auto mergedCount = static_cast<std::uint32_t>(count - kept.size());
    // The remainder takes its place among the tiles by its weight.
    std::size_t remainderAt = kept.size();
    if (merged > 0) {
        remainderAt = 0;
        while (remainderAt < kept.size() && kept[remainderAt].weight >= merged)
            ++remainderAt;
    }
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (i == remainderAt && merged > 0)
            weights.push_back(static_cast<double>(merged));
        if (i < kept.size())
            weights.push_back(static_cast<double>(kept[i].weight));
    }
    const std::vector<STileRect> rects = Squarify(weights, inside);

    std::size_t next = 0; // into kept
    for (std::size_t i = 0; i < rects.size() && !Cancelled(); ++i) {
        const STileRect& rect = rects[i];
        if (merged > 0 && i == remainderAt) {
            if (rect.width > 0 && rect.height > 0) {
                STreemapTile& tile = m_out.tiles.emplace_back();
                tile.rect = rect;
                tile.folder = folder;
                tile.position = static_cast<std::uint32_t>(m_out.remainders.size());
                tile.depth = depth;
                tile.kind = ETileKind::Remainder;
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
        tile.depth = depth;
        if (candidate.sub == kNoPosition) {
            tile.folder = folder;
            tile.kind = ETileKind::Entry;
            if (candidate.kind == ETreeKind::File)
                tile.group = FileGroupOf(candidate.name);
            m_out.tiles.push_back(tile);
            continue;
        }
        tile.folder = candidate.sub;
        const STileRect within = Inside(rect);
        const bool open = candidate.openable && within.width >= m_options.minTile &&
                          within.height >= m_options.minTile && depth < UINT16_MAX;
        tile.kind = open ? ETileKind::Frame : ETileKind::Folder;
        m_out.tiles.push_back(tile);
        if (open)
            Folder(candidate.sub, within, static_cast<std::uint16_t>(depth + 1));
    }
    m_candidates[depth] = std::move(kept);
    m_weights[depth] = std::move(weights);
}

// The folder holding folder that is an entry of root, and its position
// there; nullopt when folder is not below root.
std::optional<std::uint32_t> TopPosition(const CFolderTree& tree, std::uint32_t root, std::uint32_t folder) {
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
    const std::string base = tree.RelativePath(root);
    std::string path = tree.RelativePath(folder);
    if (!base.empty())
        path.erase(0, std::min(path.size(), base.size() + 1));
    return path;
}

std::string Joined(std::string path, std::string_view name) {
    if (!path.empty())
        path += '/';
    path += name;
    return path;
}

} // namespace

EFileGroup FileGroupOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > kMaxExtension)
        return EFileGroup::Other;
    char lower[kMaxExtension];
    const std::string_view extension = name.substr(dot + 1);
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower, extension.size());
    const auto found = std::lower_bound(kExtensions.begin(), kExtensions.end(), key,
                                        [](const SExtension& a, std::string_view b) { return a.text < b; });
    return found != kExtensions.end() && found->text == key ? found->group : EFileGroup::Other;
}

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
    case EFileGroup::Programs:
        return "Programs";
    case EFileGroup::Other:
        break;
    }
    return "Other";
}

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

std::vector<STileRect> Squarify(const std::vector<double>& weights, const STileRect& bounds) {
    const std::size_t n = weights.size();
    std::vector<STileRect> out(n);
    if (n == 0 || bounds.width <= 0 || bounds.height <= 0)
        return out;
    // What is left to lay out from each tile on.
    std::vector<double> after(n + 1, 0.0);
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
        if (!(remaining > 0) || width <= 0 || height <= 0)
            break;
        const double scale = width * height / remaining;
        const double side = std::min(width, height);
        const double first = weights[i] * scale;
        double rowArea = first;
        double best = Worst(first, first, rowArea, side);
        std::size_t end = i + 1;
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
        const bool last = end == n;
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

STreemapLayout LayoutTreemap(const CFolderTree& tree, std::uint32_t folder, const STileRect& bounds,
                             const STreemapOptions& options) {
    STreemapLayout layout;
    if (folder >= tree.FolderCount() || bounds.width <= 0 || bounds.height <= 0)
        return layout;
    CLayout(tree, options, layout).Folder(folder, bounds, 0);
    return layout;
}

const STreemapTile* TileAt(const std::vector<STreemapTile>& tiles, int x, int y) {
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it)
        if (it->rect.Contains(x, y))
            return &*it;
    return nullptr;
}

std::optional<STileEntry> DescribeTile(const CFolderTree& tree, std::uint32_t root,
                                       const STreemapLayout& layout, const STreemapTile& tile,
                                       ESizeMeasure measure) {
    if (root >= tree.FolderCount() || tile.folder >= tree.FolderCount())
        return std::nullopt;
    STileEntry described;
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
    described.topPosition =
        holder == root ? std::optional<std::uint32_t>(tile.position) : TopPosition(tree, root, holder);
    described.folder = isFolder ? tile.folder : holder;
    described.isTopEntry = holder == root;
    return described;
}
