#include "analysis/LargestFiles.h"

#include <algorithm>
#include <string_view>

namespace {

// The path of a file in pieces, so that a file compared with the heap's
// least is not given a string of its own unless it enters it.
struct SPathPieces {
    std::string_view folder; // "" for the folder asked about itself, else "a/b"
    std::string_view name;
};

// Compares pieces joined as folder + '/' + name (or name alone) with a whole
// path, as unsigned bytes.
int ComparePath(const SPathPieces& pieces, std::string_view path) {
    const auto compare = [](std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    };
    std::string_view rest = path;
    if (!pieces.folder.empty()) {
        const std::size_t n = std::min(pieces.folder.size(), rest.size());
        if (const int c = compare(pieces.folder, rest.substr(0, n)))
            return c;
        if (rest.size() == n)
            return 1; // the path is a prefix of the pieces
        rest.remove_prefix(n);
        const auto slash = static_cast<unsigned char>('/');
        const auto next = static_cast<unsigned char>(rest.front());
        if (next != slash)
            return slash < next ? -1 : 1;
        rest.remove_prefix(1);
    }
    if (const int c = compare(pieces.name, rest))
        return c;
    if (pieces.name.size() == rest.size())
        return 0;
    return pieces.name.size() < rest.size() ? -1 : 1;
}

bool PathLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Comes first in the answer: larger, or as large and of the smaller path.
bool Before(const SLargeFile& a, const SLargeFile& b) {
    if (a.size != b.size)
        return a.size > b.size;
    return PathLess(a.path, b.path);
}

} // namespace

std::vector<SLargeFile> LargestFiles(const CFolderTree& tree, std::uint32_t folder, std::size_t count,
                                     ESizeMeasure measure, const std::atomic<bool>* cancel,
                                     std::atomic<std::uint64_t>* counted) {
    std::vector<SLargeFile> heap; // the heap's front is the file that would leave first
    if (count == 0 || folder >= tree.FolderCount() || tree.Folder(folder).removed)
        return heap;
    heap.reserve(std::min<std::size_t>(count, 4096));
    const auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    // Depth first with one path that grows and shrinks as the search goes
    // down and back: a folder's path is its parent's plus its name, never
    // made again from the root, so a chain of any depth costs its length.
    // Between a folder and its sibling the stack holds only what lies
    // below the first, so the path's first ends[depth - 1] bytes are
    // always the parent's.
    struct SPending {
        std::uint32_t folder;
        std::uint32_t depth; // 0: the folder asked about
        std::string_view name;
    };
    std::vector<SPending> pending{{folder, 0, {}}};
    std::vector<std::size_t> ends; // ends[d]: where the path of the folder at depth d ends
    std::string folderPath;
    std::uint64_t seen = 0;
    while (!pending.empty()) {
        if (stopped())
            return {};
        const SPending at = pending.back();
        pending.pop_back();
        if (at.depth > 0) {
            folderPath.resize(ends[at.depth - 1]);
            if (!folderPath.empty())
                folderPath += '/';
            folderPath.append(at.name);
        }
        ends.resize(at.depth + 1);
        ends[at.depth] = folderPath.size();
        tree.ForEachEntry(at.folder, [&](const STreeEntry& entry) {
            ++seen;
            if (entry.removed)
                return;
            if (entry.kind == ETreeKind::Folder) {
                if (!entry.mountPoint && !tree.Folder(entry.folder).mountPoint &&
                    !tree.Folder(entry.folder).removed)
                    pending.push_back({entry.folder, at.depth + 1, entry.name});
                return;
            }
            if (entry.kind != ETreeKind::File || !entry.hasStatus)
                return;
            const TByteCount size = tree.EntrySize(entry, measure);
            if (heap.size() == count) {
                const SLargeFile& last = heap.front();
                if (size < last.size)
                    return;
                if (size == last.size && ComparePath({folderPath, entry.name}, last.path) >= 0)
                    return;
                std::pop_heap(heap.begin(), heap.end(), Before);
                heap.pop_back();
            }
            SLargeFile file;
            file.size = size;
            file.folder = at.folder;
            file.path.reserve(folderPath.size() + 1 + entry.name.size());
            file.path = folderPath;
            if (!folderPath.empty())
                file.path += '/';
            file.nameOffset = file.path.size();
            file.path.append(entry.name);
            heap.push_back(std::move(file));
            std::push_heap(heap.begin(), heap.end(), Before);
        });
        if (counted)
            counted->store(seen, std::memory_order_relaxed);
    }
    std::sort_heap(heap.begin(), heap.end(), Before);
    return heap;
}
