#include "analysis/GrowthWeights.h"

#include "analysis/NameMerge.h"
#include "analysis/TreemapLayout.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// What the matching needs of one live entry: kept small, since a folder of
// a million entries is sorted by name when the two scans gave its entries
// in different orders.
struct SNamed {
    std::string_view name;
    TByteCount weight = 0; // its tile weight, when asked for
    std::uint32_t position = 0;
    std::uint32_t folder = 0;  // for a walked folder: its index in the tree
    bool walkedFolder = false; // a folder the walk went into (not a mount point)
};

// The live entries of folder, in the tree's order; with their tile weights
// by measure when weigh.
std::vector<SNamed> LiveEntries(const CFolderTree& tree, std::uint32_t folder, bool weigh,
                                ESizeMeasure measure) {
    std::vector<SNamed> entries;
    entries.reserve(tree.Folder(folder).entryCount);
    std::uint32_t position = 0;
    tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
        const std::uint32_t at = position++;
        if (entry.removed)
            return;
        SNamed& named = entries.emplace_back();
        named.name = entry.name;
        named.position = at;
        named.walkedFolder =
            entry.kind == ETreeKind::Folder && !entry.mountPoint && !tree.Folder(entry.folder).mountPoint;
        named.folder = entry.kind == ETreeKind::Folder ? entry.folder : 0;
        if (weigh)
            named.weight = TileWeight(tree, entry, measure);
    });
    return entries;
}

// Pairs the entries of one folder as MergeByName pairs them sorted by name.
// Two walks of a folder nobody changed give its entries in the same order:
// then each pairs with the one at its own place, and nothing is sorted.
// Otherwise both sides are sorted (stable: two of one name, as a scan file
// may hold, pair in the order each side gave them) and merged.
template <class FPair> void PairByName(std::vector<SNamed>& mine, std::vector<SNamed>& theirs, FPair pair) {
    if (mine.size() == theirs.size() &&
        std::equal(mine.begin(), mine.end(), theirs.begin(),
                   [](const SNamed& a, const SNamed& b) { return a.name == b.name; })) {
        for (std::size_t i = 0; i < mine.size(); ++i)
            pair(i, i);
        return;
    }
    const auto byName = [](const SNamed& a, const SNamed& b) { return a.name < b.name; };
    std::stable_sort(mine.begin(), mine.end(), byName);
    std::stable_sort(theirs.begin(), theirs.end(), byName);
    MergeByName(
        mine.size(), [&](std::size_t i) { return mine[i].name; }, theirs.size(),
        [&](std::size_t j) { return theirs[j].name; }, pair);
}

} // namespace

TByteCount CEntryWeights::Weight(std::uint32_t folder, std::uint32_t position) const {
    if (folder >= m_first.size() || m_first[folder] == kNone)
        return 0;
    const std::size_t at = m_first[folder] + position;
    return at < m_weights.size() ? m_weights[at] : 0;
}

bool CEntryWeights::Shrank(std::uint32_t folder, std::uint32_t position) const {
    if (folder >= m_first.size() || m_first[folder] == kNone)
        return false;
    const std::size_t at = m_first[folder] + position;
    return at < m_shrank.size() && m_shrank[at] != 0;
}

TByteCount CEntryWeights::FolderWeight(std::uint32_t folder) const {
    return folder < m_folders.size() ? m_folders[folder] : 0;
}

TByteCount CEntryWeights::GoneWeight(std::uint32_t folder) const {
    return folder < m_gone.size() ? m_gone[folder] : 0;
}

CEntryWeights GrowthWeights(const CFolderTree& now, std::uint32_t folder, const CFolderTree& old,
                            std::optional<std::uint32_t> oldFolder, ESizeMeasure measure,
                            const std::atomic<bool>* cancel) {
    CEntryWeights out;
    if (folder >= now.FolderCount())
        return out;
    out.m_first.assign(now.FolderCount(), CEntryWeights::kNone);
    out.m_folders.assign(now.FolderCount(), 0);
    out.m_gone.assign(now.FolderCount(), 0);
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };

    // Depth first, by hand: a deep tree must not run the stack out. A folder
    // is visited once to match its entries and push its sub-folders, and
    // once more, after them, to add up its weight and hand it to its row in
    // its parent.
    static constexpr std::size_t kNoRow = SIZE_MAX;
    struct SVisit {
        std::uint32_t folder;
        std::optional<std::uint32_t> old;
        bool done;
        std::size_t row; // its weight's place in out.m_weights; kNoRow for the folder asked about
    };
    std::vector<SVisit> stack{{folder, oldFolder, false, kNoRow}};
    while (!stack.empty() && !cancelled()) {
        const SVisit visit = stack.back();
        stack.pop_back();
        const std::size_t first = visit.done ? out.m_first[visit.folder] : out.m_weights.size();
        const std::size_t count = now.Folder(visit.folder).entryCount;
        if (visit.done) {
            // Every sub-folder below has put its weight in its row by now.
            TByteCount sum = out.m_gone[visit.folder];
            for (std::size_t k = first; k < first + count; ++k)
                sum += out.m_weights[k];
            out.m_folders[visit.folder] = sum;
            if (visit.row != kNoRow)
                out.m_weights[visit.row] = sum;
            continue;
        }
        out.m_first[visit.folder] = first;
        out.m_weights.resize(first + count, 0);
        out.m_shrank.resize(out.m_weights.size(), 0);
        stack.push_back({visit.folder, visit.old, true, visit.row});

        std::vector<SNamed> mine = LiveEntries(now, visit.folder, true, measure);
        std::vector<SNamed> theirs =
            visit.old ? LiveEntries(old, *visit.old, true, measure) : std::vector<SNamed>();
        std::vector<bool> paired(theirs.size(), false);
        PairByName(mine, theirs, [&](std::size_t i, std::size_t j) {
            const SNamed& entry = mine[i];
            const SNamed* then = j == kNoMatch ? nullptr : &theirs[j];
            if (then)
                paired[j] = true;
            if (entry.walkedFolder) {
                // Its weight is its entries', added up on the way back.
                std::optional<std::uint32_t> oldSub;
                if (then && then->walkedFolder)
                    oldSub = then->folder;
                if (now.Folder(entry.folder).complete)
                    stack.push_back({entry.folder, oldSub, false, first + entry.position});
                return;
            }
            const TByteCount before = then ? then->weight : 0;
            out.m_weights[first + entry.position] =
                entry.weight > before ? entry.weight - before : before - entry.weight;
            out.m_shrank[first + entry.position] = before > entry.weight ? 1 : 0;
        });
        for (std::size_t j = 0; j < theirs.size(); ++j)
            if (!paired[j])
                out.m_gone[visit.folder] += theirs[j].weight;
    }
    return out;
}

std::vector<std::uint32_t> MatchFolders(const CFolderTree& now, std::uint32_t nowRoot, const CFolderTree& old,
                                        std::optional<std::uint32_t> oldRoot) {
    std::vector<std::uint32_t> oldOf(now.FolderCount(), kNotCompared);
    if (nowRoot >= now.FolderCount())
        return oldOf;
    // Breadth first from nowRoot, by hand: any depth, no recursion.
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> queue{{nowRoot, oldRoot}};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const auto [folder, then] = queue[at];
        oldOf[folder] = then ? *then : kNewFolder;
        std::vector<SNamed> mine = LiveEntries(now, folder, false, ESizeMeasure::Listing);
        std::vector<SNamed> theirs =
            then ? LiveEntries(old, *then, false, ESizeMeasure::Listing) : std::vector<SNamed>();
        PairByName(mine, theirs, [&](std::size_t i, std::size_t j) {
            if (!mine[i].walkedFolder)
                return;
            std::optional<std::uint32_t> sub;
            if (j != kNoMatch && theirs[j].walkedFolder)
                sub = theirs[j].folder;
            queue.emplace_back(mine[i].folder, sub);
        });
    }
    return oldOf;
}
