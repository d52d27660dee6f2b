#include "analysis/GrowthWeights.h"

#include "analysis/NameMerge.h"
#include "analysis/TreemapLayout.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

struct SNamed {
    std::string_view name;
    STreeEntry entry;
    std::uint32_t position = 0;
};

// The live entries of folder, sorted by their name's bytes.
std::vector<SNamed> SortedEntries(const CFolderTree& tree, std::uint32_t folder) {
    std::vector<SNamed> entries;
    std::uint32_t position = 0;
    tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
        const std::uint32_t at = position++;
        if (!entry.removed)
            entries.push_back({entry.name, entry, at});
    });
    // Stable: two of one name (a scan file may hold them) pair in the order
    // each side gave them, as a listing's rows do.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SNamed& a, const SNamed& b) { return a.name < b.name; });
    return entries;
}

bool IsWalkedFolder(const CFolderTree& tree, const STreeEntry& entry) {
    return entry.kind == ETreeKind::Folder && !entry.mountPoint && !tree.Folder(entry.folder).mountPoint;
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
    // once more, after them, to add up its weight.
    struct SVisit {
        std::uint32_t folder;
        std::optional<std::uint32_t> old;
        bool done;
    };
    std::vector<SVisit> stack{{folder, oldFolder, false}};
    while (!stack.empty() && !cancelled()) {
        const SVisit visit = stack.back();
        stack.pop_back();
        if (visit.done) {
            TByteCount sum = out.m_gone[visit.folder];
            const std::size_t first = out.m_first[visit.folder];
            std::uint32_t position = 0;
            now.ForEachEntry(visit.folder, [&](const STreeEntry& entry) {
                TByteCount& weight = out.m_weights[first + position++];
                if (entry.kind == ETreeKind::Folder && IsWalkedFolder(now, entry) && !entry.removed)
                    weight = out.m_folders[entry.folder];
                sum += weight;
            });
            out.m_folders[visit.folder] = sum;
            continue;
        }
        const std::size_t first = out.m_weights.size();
        out.m_first[visit.folder] = first;
        out.m_weights.resize(first + now.Folder(visit.folder).entryCount, 0);
        out.m_shrank.resize(out.m_weights.size(), 0);
        stack.push_back({visit.folder, visit.old, true});

        const std::vector<SNamed> mine = SortedEntries(now, visit.folder);
        const std::vector<SNamed> theirs = visit.old ? SortedEntries(old, *visit.old) : std::vector<SNamed>();
        std::vector<bool> paired(theirs.size(), false);
        MergeByName(
            mine.size(), [&](std::size_t i) { return mine[i].name; }, theirs.size(),
            [&](std::size_t j) { return theirs[j].name; },
            [&](std::size_t i, std::size_t j) {
                const SNamed& entry = mine[i];
                const SNamed* then = j == kNoMatch ? nullptr : &theirs[j];
                if (then)
                    paired[j] = true;
                if (IsWalkedFolder(now, entry.entry)) {
                    // Its weight is its entries', added up on the way back.
                    std::optional<std::uint32_t> oldSub;
                    if (then && IsWalkedFolder(old, then->entry))
                        oldSub = then->entry.folder;
                    if (now.Folder(entry.entry.folder).complete)
                        stack.push_back({entry.entry.folder, oldSub, false});
                    return;
                }
                const TByteCount weight = TileWeight(now, entry.entry, measure);
                const TByteCount before = then ? TileWeight(old, then->entry, measure) : 0;
                out.m_weights[first + entry.position] = weight > before ? weight - before : before - weight;
                out.m_shrank[first + entry.position] = before > weight ? 1 : 0;
            });
        for (std::size_t j = 0; j < theirs.size(); ++j)
            if (!paired[j])
                out.m_gone[visit.folder] += TileWeight(old, theirs[j].entry, measure);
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
        const std::vector<SNamed> mine = SortedEntries(now, folder);
        const std::vector<SNamed> theirs = then ? SortedEntries(old, *then) : std::vector<SNamed>();
        MergeByName(
            mine.size(), [&](std::size_t i) { return mine[i].name; }, theirs.size(),
            [&](std::size_t j) { return theirs[j].name; },
            [&](std::size_t i, std::size_t j) {
                if (!IsWalkedFolder(now, mine[i].entry))
                    return;
                std::optional<std::uint32_t> sub;
                if (j != kNoMatch && IsWalkedFolder(old, theirs[j].entry))
                    sub = theirs[j].entry.folder;
                queue.emplace_back(mine[i].entry.folder, sub);
            });
    }
    return oldOf;
}
