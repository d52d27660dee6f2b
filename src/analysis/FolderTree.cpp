#include "analysis/FolderTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

// Record flags.
constexpr std::uint8_t kKindMask = 0x03;
constexpr std::uint8_t kHasStatus = 0x04;
constexpr std::uint8_t kMountPoint = 0x08;
constexpr std::uint8_t kMultiLink = 0x10;
constexpr std::uint8_t kOtherDevice = 0x20;
constexpr std::uint8_t kRemoved = 0x40;
constexpr std::uint8_t kNoTime = 0x80; // a status without a time: no modified varint

// Folders are kept in chunks that never move, so that any thread may read a
// folder while another adds more; the chunk table is sized for every index
// a 32-bit number can give, and only the chunks used are touched.
constexpr unsigned kChunkBits = 16;
constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
constexpr std::size_t kChunkCount = (std::uint64_t{1} << 32) >> kChunkBits;

// Records of many folders share blocks of this size; a folder whose records
// pass it gets a block of its own.
constexpr std::size_t kBlockSize = 256 * 1024;

void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t GetVarint(const std::uint8_t*& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

std::uint64_t ZigZag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t UnZigZag(std::uint64_t value) {
    return static_cast<std::int64_t>((value >> 1) ^ (0 - (value & 1)));
}

// A time is kept as its distance from the walk's start. Any two times are
// allowed (a file may say INT64_MIN), so the distance is taken modulo 2^64:
// it may wrap, but decoding wraps back to the very time, and the times near
// the start stay short varints.
std::uint64_t TimeDistance(std::int64_t start, std::int64_t modified) {
    return ZigZag(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(modified)));
}

std::int64_t TimeFromDistance(std::int64_t start, std::uint64_t distance) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) -
                                     static_cast<std::uint64_t>(UnZigZag(distance)));
}

std::uint32_t Saturated(std::uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

std::uint64_t BlockBytes(std::uint64_t blocks) {
    return blocks > (UINT64_MAX / 512) ? UINT64_MAX : blocks * 512;
}

// What one name of a file of several hard links counts under the allocated
// measure: its blocks divided among its links, so that the names of one file
// add up to its blocks once, and a folder's rows never add up to more than
// the folder (the rule QDirStat follows). Names outside the tree are not
// counted; the remainder of the division is dropped.
std::uint64_t LinkShare(std::uint64_t blocks, std::uint32_t links) {
    return BlockBytes(blocks) / std::max<std::uint32_t>(links, 1);
}

// Allocated bytes stop at the largest count rather than wrapping round to a
// small one: a scan file may give any size (a walk never comes near).
void AddBytes(std::uint64_t& total, std::uint64_t bytes) {
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
}

} // namespace

// The memory of entries' records: shared by the trees that graft one walk
// onto another, so that no record is copied.
struct SBlocks {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    // The runs of large folders, kept in the buffer they were written to.
    std::vector<std::vector<std::uint8_t>> runs;
};

// What a tree that keeps owners keeps of each folder beside its record, in
// chunks of its own on the folders' plan: made along with the folders'.
struct SOwnerSlot {
    SFolderOwner own;
    const std::uint8_t* entries = nullptr; // the run of its entries' owners
};

class COwnerTable {
  public:
    COwnerTable()
        : m_chunks(static_cast<std::atomic<SOwnerSlot*>*>(
              std::calloc(kChunkCount, sizeof(std::atomic<SOwnerSlot*>)))) {
        if (!m_chunks)
            throw std::bad_alloc();
    }
    ~COwnerTable() {
        for (std::size_t chunk = 0; chunk < kChunkCount; ++chunk)
            if (SOwnerSlot* slots = m_chunks[chunk].load())
                ::operator delete(slots);
        std::free(m_chunks);
    }
    COwnerTable(const COwnerTable&) = delete;
    COwnerTable& operator=(const COwnerTable&) = delete;

    // Raw memory for a chunk of slots, as for the folders' (under the
    // builder's chunk lock); each slot is made with its folder.
    void MakeChunk(std::uint64_t chunk) {
        if (m_chunks[chunk].load(std::memory_order_acquire))
            return;
        void* memory = ::operator new(sizeof(SOwnerSlot) * kChunkSize);
        m_chunks[chunk].store(static_cast<SOwnerSlot*>(memory), std::memory_order_release);
    }
    SOwnerSlot& At(std::uint32_t index) const {
        return m_chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
    }

  private:
    std::atomic<SOwnerSlot*>* m_chunks;
};

void PutOwner(std::vector<std::uint8_t>& out, const STreeOwner* owner) {
    if (!owner || owner->mode == 0) {
        out.push_back(0);
        return;
    }
    PutVarint(out, owner->mode);
    PutVarint(out, owner->uid);
    PutVarint(out, owner->gid);
}

struct CTreeBuilder::SState {
    std::int64_t startTime;
    std::uint64_t device;
    TByteCount cluster;

    std::atomic<STreeFolder*>* chunks = nullptr; // kChunkCount of them
    std::atomic<std::uint64_t> folderCount{0};
    std::mutex chunkLock;

    std::mutex lock; // what the writers hand over
    std::shared_ptr<SBlocks> blocks = std::make_shared<SBlocks>();
    // A depth-first build (OpenLastFolder): each ended folder's sub-folders'
    // indices, in order, end to end; a folder's firstChild is its offset here
    // until Finish numbers the folders again.
    bool depthFirst = false;
    std::vector<std::uint32_t> childIndices;
    // The devices of folders not on the tree's own (STreeFolder::device k
    // is devices[k - 1]), and each one's k; under lock while the build runs.
    // Looked up by hash: a scan file may give every folder a device.
    std::vector<std::uint64_t> devices;
    std::unordered_map<std::uint64_t, std::uint16_t> deviceNumbers;
    // With KeepOwners: the folders' owners. Shared by the versions of the
    // tree that keep its folders' indices (WithRemoved).
    std::shared_ptr<COwnerTable> owners;

    // The number a folder on device is given (0: the tree's). Under lock.
    std::uint16_t DeviceNumber(std::uint64_t other) {
        if (other == device)
            return 0;
        const auto found = deviceNumbers.find(other);
        if (found != deviceNumbers.end())
            return found->second;
        if (devices.size() >= UINT16_MAX)
            throw std::length_error("The tree holds folders of more than 65,535 devices.");
        devices.push_back(other);
        const auto number = static_cast<std::uint16_t>(devices.size());
        deviceNumbers.emplace(other, number);
        return number;
    }

    STreeFolder& Folder(std::uint32_t index) const {
        return chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
    }

    // count new folders with consecutive indices; returns the first.
    std::uint32_t Allocate(std::uint32_t count) {
        const std::uint64_t first = folderCount.fetch_add(count, std::memory_order_relaxed);
        if (first + count > (std::uint64_t{1} << 32) - 1)
            throw std::length_error("The tree holds more than 4 billion folders.");
        const std::uint64_t end = first + count;
        for (std::uint64_t chunk = first >> kChunkBits; chunk <= ((end - 1) >> kChunkBits) && count;
             ++chunk) {
            if (chunks[chunk].load(std::memory_order_acquire))
                continue;
            const std::lock_guard<std::mutex> guard(chunkLock);
            if (chunks[chunk].load(std::memory_order_relaxed))
                continue;
            // Raw memory: pages are touched only as folders are made in them.
            void* memory = ::operator new(sizeof(STreeFolder) * kChunkSize);
            if (owners)
                owners->MakeChunk(chunk);
            chunks[chunk].store(static_cast<STreeFolder*>(memory), std::memory_order_release);
        }
        for (std::uint64_t index = first; index < end; ++index) {
            new (&Folder(static_cast<std::uint32_t>(index))) STreeFolder();
            if (owners)
                new (&owners->At(static_cast<std::uint32_t>(index))) SOwnerSlot();
        }
        return static_cast<std::uint32_t>(first);
    }

    ~SState() {
        if (!chunks)
            return;
        for (std::size_t chunk = 0; chunk < kChunkCount; ++chunk)
            if (STreeFolder* folders = chunks[chunk].load())
                ::operator delete(folders);
        std::free(chunks);
    }
};

struct CFolderTree::SData {
    std::unique_ptr<CTreeBuilder::SState> state; // the folders (its own blocks are in blocks)
    std::uint32_t folderCount = 0;
    std::vector<std::shared_ptr<const SBlocks>> blocks;
    std::vector<SWalkBase> walks; // each walk put in the tree, in the order of STreeFolder::timeBase
    std::int64_t walkedAt = 0;
};

CTreeBuilder::CTreeBuilder(std::int64_t startTime, std::uint64_t device, TByteCount cluster)
    : m_pState(std::make_unique<SState>()) {
    m_pState->startTime = startTime;
    m_pState->device = device;
    m_pState->cluster = cluster;
    // calloc: the table's pages stay untouched until a chunk is made.
    m_pState->chunks =
        static_cast<std::atomic<STreeFolder*>*>(std::calloc(kChunkCount, sizeof(std::atomic<STreeFolder*>)));
    if (!m_pState->chunks)
        throw std::bad_alloc();
    m_pState->Allocate(1); // the listed folder
}

CTreeBuilder::~CTreeBuilder() = default;

CTreeBuilder::CFolderWriter::CFolderWriter(CTreeBuilder& builder) : m_builder(builder) {}

CTreeBuilder::CFolderWriter::~CFolderWriter() = default;

std::uint8_t* CTreeBuilder::CFolderWriter::NewBlock(std::size_t bytes) {
    // Handed to the builder at once, so that a writer may end before or
    // after the tree does.
    SState& state = *m_builder.m_pState;
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::uint8_t* memory = block.get();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.blocks->blocks.push_back(std::move(block));
    return memory;
}

void CTreeBuilder::CFolderWriter::Begin(std::uint32_t folder, std::size_t bytes) {
    m_folder = folder;
    m_scratch.clear();
    m_scratch.reserve(bytes);
    m_owners.clear();
    m_children.clear();
    m_childOwners.clear();
    m_nEntries = 0;
    m_size = 0;
    m_allocated = 0;
    m_unreadable = 0;
}

void CTreeBuilder::CFolderWriter::PutName(std::uint8_t flags, std::string_view name) {
    if (m_nEntries == UINT32_MAX)
        throw std::length_error("A folder holds more than 4 billion entries.");
    ++m_nEntries;
    m_scratch.push_back(flags);
    PutVarint(m_scratch, name.size());
    m_scratch.insert(m_scratch.end(), name.begin(), name.end());
    m_size += m_builder.m_pState->cluster;
}

void CTreeBuilder::CFolderWriter::AddStatus(std::string_view name, ETreeKind kind, std::uint64_t length,
                                            std::uint64_t blocks, std::int64_t modified, std::uint64_t inode,
                                            std::uint32_t links, std::uint64_t device, bool hasModified,
                                            const STreeOwner* owner) {
    const SState& state = *m_builder.m_pState;
    if (kind == ETreeKind::Folder) {
        SChild child;
        child.at = m_scratch.size();
        child.hasStatus = true;
        child.modified = modified;
        child.inode = inode;
        child.blocks = blocks;
        child.device = device;
        m_children.push_back(child);
        if (state.owners)
            m_childOwners.push_back(owner ? SFolderOwner{*owner, length} : SFolderOwner{});
        PutName(static_cast<std::uint8_t>(kind) | kHasStatus, name);
        return;
    }
    std::uint8_t flags = static_cast<std::uint8_t>(kind) | kHasStatus;
    if (links > 1)
        flags |= kMultiLink;
    if (device != state.device)
        flags |= kOtherDevice;
    if (!hasModified)
        flags |= kNoTime;
    PutName(flags, name);
    PutVarint(m_scratch, length);
    PutVarint(m_scratch, blocks);
    if (hasModified)
        PutVarint(m_scratch, TimeDistance(state.startTime, modified));
    PutVarint(m_scratch, inode);
    if (links > 1)
        PutVarint(m_scratch, links);
    if (device != state.device)
        PutVarint(m_scratch, device);
    if (state.owners)
        PutOwner(m_owners, owner);
    m_size += length;
    AddBytes(m_allocated, LinkShare(blocks, links));
}

void CTreeBuilder::CFolderWriter::AddFolder(std::string_view name, bool mountPoint) {
    SChild child;
    child.at = m_scratch.size();
    child.mountPoint = mountPoint;
    m_children.push_back(child);
    if (m_builder.m_pState->owners)
        m_childOwners.emplace_back();
    PutName(static_cast<std::uint8_t>(ETreeKind::Folder) | (mountPoint ? kMountPoint : 0), name);
}

std::uint32_t CTreeBuilder::CFolderWriter::OpenLastFolder() {
    SState& state = *m_builder.m_pState;
    if (!state.depthFirst || m_children.empty() || m_children.back().index != 0)
        throw std::logic_error(
            "OpenLastFolder outside a depth-first build or without a sub-folder just added");
    const std::uint32_t index = state.Allocate(1);
    m_children.back().index = index;
    return index;
}

void CTreeBuilder::CFolderWriter::AddUnread(std::string_view name, ETreeKind kind) {
    if (kind == ETreeKind::Folder) {
        // Known to be a folder by the folder's word alone: it may still be
        // walked, and its own record says whether it was.
        AddFolder(name);
        return;
    }
    PutName(static_cast<std::uint8_t>(kind), name);
    ++m_unreadable;
}

void CTreeBuilder::CFolderWriter::AddDots(std::uint32_t count) {
    m_size += m_builder.m_pState->cluster * count;
}

std::uint32_t CTreeBuilder::CFolderWriter::End(bool read) {
    SState& state = *m_builder.m_pState;
    // The owners' run goes right after the records, in the same memory.
    const std::size_t recordBytes = m_scratch.size();
    if (!m_owners.empty()) {
        // Exactly: a large folder keeps this very buffer, whose slack
        // would be held as long as the tree.
        m_scratch.reserve(recordBytes + m_owners.size());
        m_scratch.insert(m_scratch.end(), m_owners.begin(), m_owners.end());
    }
    // Keep the run in a shared block, or in one of its own when large.
    const std::size_t bytes = m_scratch.size();
    std::uint8_t* at = nullptr;
    if (bytes > kBlockSize / 4) {
        // A large folder keeps the very buffer it was written to: a copy
        // would hold it twice at the moment the largest folder ends (a
        // listed folder of a million files: 35 MB more). Its capacity
        // beyond the run was never written, so costs no memory.
        const std::lock_guard<std::mutex> guard(state.lock);
        state.blocks->runs.push_back(std::move(m_scratch));
        at = state.blocks->runs.back().data();
        m_scratch = {};
    } else {
        if (bytes > m_nFree) {
            m_pFree = NewBlock(kBlockSize);
            m_nFree = kBlockSize;
        }
        at = m_pFree;
        if (bytes)
            std::memcpy(at, m_scratch.data(), bytes);
        m_pFree += bytes;
        m_nFree -= bytes;
    }
    const auto count = static_cast<std::uint32_t>(m_children.size());
    std::uint32_t first = 0;
    if (state.depthFirst) {
        // Indices as they come; Finish makes each folder's run consecutive.
        for (SChild& child : m_children)
            if (child.index == 0)
                child.index = state.Allocate(1);
        const std::lock_guard<std::mutex> guard(state.lock);
        first = static_cast<std::uint32_t>(state.childIndices.size());
        for (const SChild& child : m_children)
            state.childIndices.push_back(child.index);
    } else if (count) {
        first = state.Allocate(count);
    }
    std::vector<std::uint16_t> devices;
    for (const SChild& child : m_children) {
        if (child.hasStatus && child.device != state.device) {
            // Sub-folders on other devices are rare: one lock for them all.
            const std::lock_guard<std::mutex> guard(state.lock);
            devices.assign(count, 0);
            for (std::uint32_t k = 0; k < count; ++k)
                if (m_children[k].hasStatus)
                    devices[k] = state.DeviceNumber(m_children[k].device);
            break;
        }
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const SChild& child = m_children[k];
        STreeFolder& folder = state.Folder(state.depthFirst ? child.index : first + k);
        folder.parent = m_folder;
        folder.record = at + child.at;
        folder.mountPoint = child.mountPoint;
        if (child.hasStatus) {
            folder.hasStatus = true;
            folder.modified = child.modified;
            folder.inode = child.inode;
            folder.ownBlocks = Saturated(child.blocks);
            folder.device = devices.empty() ? 0 : devices[k];
            if (state.owners)
                state.owners->At(first + k).own = m_childOwners[k];
        }
    }
    if (state.owners)
        state.owners->At(m_folder).entries = at + recordBytes;
    STreeFolder& folder = state.Folder(m_folder);
    folder.records = at;
    folder.entryCount = m_nEntries;
    folder.firstChild = first;
    folder.childCount = count;
    folder.size = m_size;
    folder.allocated = m_allocated;
    folder.items = m_nEntries;
    folder.unreadable = Saturated(m_unreadable + (read ? 0 : 1));
    folder.ended = true;
    folder.read = read;
    m_scratch.clear();
    m_owners.clear();
    m_children.clear();
    m_childOwners.clear();
    return state.depthFirst ? 0 : first;
}

void CTreeBuilder::DepthFirst() {
    if (m_pState->owners)
        throw std::logic_error("a depth-first build keeps no owners");
    m_pState->depthFirst = true;
}

void CTreeBuilder::KeepOwners() {
    SState& state = *m_pState;
    if (state.depthFirst)
        throw std::logic_error("a depth-first build keeps no owners");
    if (state.owners)
        return;
    // The listed folder was made with the builder; its slot comes now.
    state.owners = std::make_shared<COwnerTable>();
    state.owners->MakeChunk(0);
    for (std::uint64_t index = 0; index < state.folderCount.load(); ++index)
        new (&state.owners->At(static_cast<std::uint32_t>(index))) SOwnerSlot();
}

bool CTreeBuilder::KeepsOwners() const {
    return m_pState->owners != nullptr;
}

void CTreeBuilder::SetFolderOwner(std::uint32_t folder, const STreeOwner& owner, std::uint64_t length) {
    if (m_pState->owners)
        m_pState->owners->At(folder).own = {owner, length};
}

void CTreeBuilder::SetFolderStatus(std::uint32_t folder, std::int64_t modified, std::uint64_t inode,
                                   std::uint64_t blocks, bool hasModified) {
    STreeFolder& record = m_pState->Folder(folder);
    record.hasStatus = true;
    record.hasModified = hasModified;
    record.modified = modified;
    record.inode = inode;
    record.ownBlocks = Saturated(blocks);
}

void CTreeBuilder::SetFolderDevice(std::uint32_t folder, std::uint64_t device) {
    SState& state = *m_pState;
    if (device == state.device)
        return;
    const std::lock_guard<std::mutex> guard(state.lock);
    state.Folder(folder).device = state.DeviceNumber(device);
}

void CTreeBuilder::MarkUnreadable(std::uint32_t folder) {
    STreeFolder& record = m_pState->Folder(folder);
    record.unopened = true;
    record.unreadable = 1;
}

void CTreeBuilder::MarkIncomplete(std::uint32_t folder) {
    m_pState->Folder(folder).complete = false;
}

void CTreeBuilder::MarkReused(std::uint32_t folder) {
    STreeFolder& record = m_pState->Folder(folder);
    record.ended = true;
    record.read = true;
}

void CTreeBuilder::MarkMountPoint(std::uint32_t folder) {
    m_pState->Folder(folder).mountPoint = true;
}

namespace {

// Numbers the folders of a depth-first build again, breadth first from the
// root, so that each folder's sub-folders are consecutive and after it, as a
// walk numbers them. In place (a permutation followed cycle by cycle): the
// only extra memory is two indices a folder.
void Renumber(CTreeBuilder::SState& state, std::uint32_t count) {
    auto& children = state.childIndices;
    std::vector<std::uint32_t> order(count);  // new index -> old
    std::vector<std::uint32_t> target(count); // old index -> new
    std::uint32_t next = 1;
    for (std::uint32_t at = 0; at < next && at < count; ++at) {
        const STreeFolder& folder = state.Folder(order[at]);
        for (std::uint32_t k = 0; k < folder.childCount; ++k) {
            const std::uint32_t child = children[folder.firstChild + k];
            target[child] = next;
            order[next++] = child;
        }
    }
    if (next != count)
        throw std::logic_error("a depth-first tree whose folders do not all hang from the root");
    order = {};
    for (std::uint32_t old = 0; old < count; ++old) {
        STreeFolder& folder = state.Folder(old);
        folder.parent = target[folder.parent];
        folder.firstChild = folder.childCount ? target[children[folder.firstChild]] : 0;
    }
    children = {};
    for (std::uint32_t at = 0; at < count; ++at) {
        while (target[at] != at) {
            const std::uint32_t to = target[at];
            std::swap(state.Folder(at), state.Folder(to));
            std::swap(target[at], target[to]);
        }
    }
    state.depthFirst = false;
}

} // namespace

std::shared_ptr<CFolderTree> CTreeBuilder::Finish() {
    SState& state = *m_pState;
    const auto count = static_cast<std::uint32_t>(state.folderCount.load());
    if (state.depthFirst)
        Renumber(state, count);
    // Children come after their parents: one pass from the last folder up
    // gives every folder its whole sums.
    for (std::uint32_t index = count; index-- > 0;) {
        STreeFolder& folder = state.Folder(index);
        if (!folder.ended && !folder.unopened && !folder.mountPoint)
            folder.complete = false; // a stop came before it was read
        if (folder.hasStatus && !folder.mountPoint)
            AddBytes(folder.allocated, BlockBytes(folder.ownBlocks));
        if (index == 0)
            break;
        STreeFolder& parent = state.Folder(folder.parent);
        parent.size += folder.size;
        AddBytes(parent.allocated, folder.allocated);
        parent.items += folder.items;
        parent.unreadable = Saturated(std::uint64_t{parent.unreadable} + folder.unreadable);
        parent.complete = parent.complete && folder.complete;
    }

    std::shared_ptr<CFolderTree> tree(new CFolderTree());
    tree->m_pData->folderCount = count;
    tree->m_pData->blocks.push_back(state.blocks);
    tree->m_pData->walks.push_back({state.startTime, state.device});
    tree->m_pData->walkedAt = state.startTime;
    tree->m_pData->state = std::move(m_pState);
    return tree;
}

CFolderTree::CFolderTree() : m_pData(std::make_unique<SData>()) {}

CFolderTree::~CFolderTree() = default;

std::uint32_t CFolderTree::FolderCount() const {
    return m_pData->folderCount;
}

const STreeFolder& CFolderTree::Folder(std::uint32_t index) const {
    return m_pData->state->Folder(index);
}

std::uint64_t CFolderTree::Device() const {
    return m_pData->state->device;
}

std::uint64_t CFolderTree::FolderDevice(std::uint32_t folder) const {
    const std::uint16_t number = Folder(folder).device;
    return number == 0 ? m_pData->state->device : m_pData->state->devices[number - 1];
}

TByteCount CFolderTree::Cluster() const {
    return m_pData->state->cluster;
}

std::int64_t CFolderTree::WalkedAt() const {
    return m_pData->walkedAt;
}

const CFolderTree::SWalkBase& CFolderTree::WalkBase(const STreeFolder& folder) const {
    return m_pData->walks[folder.timeBase];
}

std::size_t CFolderTree::Walks() const {
    return m_pData->walks.size();
}

std::uint64_t CFolderTree::Entries() const {
    return Folder(0).items;
}

bool CFolderTree::HasOwners() const {
    return m_pData->state->owners != nullptr;
}

SFolderOwner CFolderTree::FolderOwner(std::uint32_t folder) const {
    const std::shared_ptr<COwnerTable>& owners = m_pData->state->owners;
    return owners ? owners->At(folder).own : SFolderOwner{};
}

const std::uint8_t* CFolderTree::OwnerRun(std::uint32_t folder) const {
    const std::shared_ptr<COwnerTable>& owners = m_pData->state->owners;
    return owners ? owners->At(folder).entries : nullptr;
}

void CFolderTree::DecodeOwner(const std::uint8_t*& at, STreeOwner& owner) {
    owner.mode = static_cast<std::uint32_t>(GetVarint(at));
    if (owner.mode == 0)
        return;
    owner.uid = static_cast<std::uint32_t>(GetVarint(at));
    owner.gid = static_cast<std::uint32_t>(GetVarint(at));
}

STreeEntry CFolderTree::Decode(const std::uint8_t*& at, const SWalkBase& base) const {
    STreeEntry entry;
    const std::uint8_t flags = *at++;
    entry.kind = static_cast<ETreeKind>(flags & kKindMask);
    entry.hasStatus = flags & kHasStatus;
    entry.mountPoint = flags & kMountPoint;
    entry.removed = flags & kRemoved;
    const std::uint64_t length = GetVarint(at);
    entry.name = std::string_view(reinterpret_cast<const char*>(at), length);
    at += length;
    entry.device = base.device;
    if (entry.kind == ETreeKind::Folder || !entry.hasStatus)
        return entry;
    entry.length = GetVarint(at);
    entry.blocks = GetVarint(at);
    if (flags & kNoTime)
        entry.hasModified = false;
    else
        entry.modified = TimeFromDistance(base.start, GetVarint(at));
    entry.inode = GetVarint(at);
    if (flags & kMultiLink)
        entry.links = static_cast<std::uint32_t>(std::min<std::uint64_t>(GetVarint(at), UINT32_MAX));
    if (flags & kOtherDevice)
        entry.device = GetVarint(at);
    entry.otherDevice = entry.device != m_pData->state->device;
    return entry;
}

std::string CFolderTree::RelativePath(std::uint32_t folder) const {
    std::vector<std::string_view> parts;
    while (folder != 0) {
        const STreeFolder& record = Folder(folder);
        const std::uint8_t* at = record.record;
        parts.push_back(Decode(at, WalkBase(record)).name);
        folder = record.parent;
    }
    std::string path;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!path.empty())
            path += '/';
        path.append(*part);
    }
    return path;
}

std::optional<std::uint32_t> CFolderTree::FindFolder(std::string_view relative) const {
    std::uint32_t folder = 0;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty())
            continue;
        std::optional<std::uint32_t> found;
        ForEachEntry(folder, [&](const STreeEntry& entry) {
            if (!found && entry.kind == ETreeKind::Folder && !entry.removed && !entry.mountPoint &&
                entry.name == part)
                found = entry.folder;
        });
        if (!found || !Folder(*found).ended)
            return std::nullopt;
        folder = *found;
    }
    return folder;
}

TByteCount CFolderTree::EntrySize(const STreeEntry& entry, ESizeMeasure measure) const {
    if (entry.kind == ETreeKind::Folder) {
        const STreeFolder& folder = Folder(entry.folder);
        return measure == ESizeMeasure::Listing ? folder.size : TByteCount{folder.allocated};
    }
    return measure == ESizeMeasure::Listing ? TByteCount{entry.length}
                                            : TByteCount{LinkShare(entry.blocks, entry.links)};
}

namespace {

// A folder table of count folders, the first `copied` of them copied from
// `from`, for a new version of a tree; the rest default.
std::unique_ptr<CTreeBuilder::SState> CopyFolders(const CTreeBuilder::SState& from, std::uint32_t copied,
                                                  std::uint64_t count) {
    auto state = std::make_unique<CTreeBuilder::SState>();
    state->startTime = from.startTime;
    state->device = from.device;
    state->cluster = from.cluster;
    state->devices = from.devices;
    state->deviceNumbers = from.deviceNumbers;
    state->chunks =
        static_cast<std::atomic<STreeFolder*>*>(std::calloc(kChunkCount, sizeof(std::atomic<STreeFolder*>)));
    if (!state->chunks)
        throw std::bad_alloc();
    for (std::uint64_t done = 0; done < count;) {
        const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kChunkSize));
        state->Allocate(step);
        done += step;
    }
    for (std::uint32_t index = 0; index < copied; ++index)
        state->Folder(index) = from.Folder(index);
    return state;
}

} // namespace

std::shared_ptr<CFolderTree> CFolderTree::WithRemoved(const CFolderTree& tree, std::uint32_t folder,
                                                      const std::vector<std::uint32_t>& positions) {
    const SData& d = *tree.m_pData;
    std::unique_ptr<CTreeBuilder::SState> state = CopyFolders(*d.state, d.folderCount, d.folderCount);
    // The same folders at the same indices: the owners stay (a removed
    // entry's item stays in its run, marked by its record).
    state->owners = d.state->owners;
    std::shared_ptr<CFolderTree> out(new CFolderTree());
    SData& data = *out->m_pData;
    data.folderCount = d.folderCount;
    data.blocks = d.blocks;
    data.walks = d.walks;
    data.walkedAt = d.walkedAt;
    if (folder < d.folderCount && !positions.empty()) {
        // The folder's records are copied, and the copy marked: the block
        // they were in may be shared by other versions and other trees.
        STreeFolder& parent = state->Folder(folder);
        const std::uint8_t* const begin = parent.records;
        const std::uint8_t* end = begin;
        const SWalkBase& base = tree.WalkBase(parent);
        for (std::uint32_t i = 0; i < parent.entryCount; ++i)
            tree.Decode(end, base);
        auto blocks = std::make_shared<SBlocks>();
        blocks->runs.emplace_back(begin, end);
        std::uint8_t* const copy = blocks->runs.back().data();
        data.blocks.push_back(std::move(blocks));
        parent.records = copy;
        for (std::uint32_t c = 0; c < parent.childCount; ++c) {
            STreeFolder& child = state->Folder(parent.firstChild + c);
            child.record = copy + (child.record - begin);
        }

        std::vector<std::uint32_t> sorted = positions;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::uint8_t* at = copy;
        std::uint32_t child = parent.firstChild;
        std::uint32_t position = 0;
        for (const std::uint32_t wanted : sorted) {
            if (wanted >= parent.entryCount)
                break;
            for (; position < wanted; ++position) {
                const std::uint8_t* read = at;
                if (tree.Decode(read, base).kind == ETreeKind::Folder)
                    ++child;
                at = copy + (read - copy);
            }
            std::uint8_t* const flags = at;
            const std::uint8_t* read = at;
            const STreeEntry entry = tree.Decode(read, base);
            if (entry.removed)
                continue;
            *flags |= kRemoved;
            TByteCount size = d.state->cluster;
            std::uint64_t allocated = 0;
            std::uint64_t items = 1;
            std::uint64_t unreadable = entry.hasStatus ? 0 : 1;
            if (entry.kind == ETreeKind::Folder) {
                STreeFolder& removed = state->Folder(child);
                removed.removed = true;
                size += removed.size;
                allocated = removed.allocated;
                items += removed.items;
                unreadable = removed.unreadable;
            } else {
                size += entry.length;
                allocated = LinkShare(entry.blocks, entry.links);
            }
            for (std::uint32_t index = folder;;) {
                STreeFolder& above = state->Folder(index);
                above.size -= std::min(above.size, size);
                above.allocated -= std::min(above.allocated, allocated);
                above.items -= std::min(above.items, items);
                above.unreadable -=
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(above.unreadable, unreadable));
                if (index == 0)
                    break;
                index = above.parent;
            }
        }
    }
    data.state = std::move(state);
    return out;
}

std::shared_ptr<CFolderTree> CFolderTree::Graft(const CFolderTree& outer, std::uint32_t at,
                                                const CFolderTree& inner) {
    const SData& o = *outer.m_pData;
    const SData& i = *inner.m_pData;
    if (o.walks.size() + i.walks.size() > 255)
        throw std::length_error("The tree was put together from too many walks.");
    const std::uint64_t count = std::uint64_t{o.folderCount} + i.folderCount - 1;
    if (count > UINT32_MAX)
        throw std::length_error("The tree holds more than 4 billion folders.");

    const std::uint32_t outerCount = o.folderCount;
    std::unique_ptr<CTreeBuilder::SState> state = CopyFolders(*o.state, outerCount, count);
    // Inner's devices in the joined tree's numbering: its own (0 there) is
    // another of the joined tree when inner is a walk of a subvolume.
    std::vector<std::uint16_t> deviceOf(i.state->devices.size() + 1, 0);
    deviceOf[0] = state->DeviceNumber(i.state->device);
    for (std::size_t k = 0; k < i.state->devices.size(); ++k)
        deviceOf[k + 1] = state->DeviceNumber(i.state->devices[k]);
    // Inner's folder k (k > 0) becomes outerCount + k - 1; its root is at.
    const auto map = [&](std::uint32_t k) { return k == 0 ? at : outerCount + k - 1; };
    const auto baseShift = static_cast<std::uint8_t>(o.walks.size());
    for (std::uint32_t k = 1; k < i.folderCount; ++k) {
        STreeFolder& folder = state->Folder(map(k));
        folder = i.state->Folder(k);
        folder.parent = map(folder.parent);
        if (folder.childCount)
            folder.firstChild = map(folder.firstChild);
        folder.timeBase = static_cast<std::uint8_t>(folder.timeBase + baseShift);
        folder.device = deviceOf[folder.device];
    }

    // What was below at goes: nothing refers to it any more.
    const STreeFolder before = o.state->Folder(at);
    std::vector<std::uint32_t> gone;
    for (std::uint32_t c = 0; c < before.childCount; ++c)
        gone.push_back(before.firstChild + c);
    while (!gone.empty()) {
        const std::uint32_t index = gone.back();
        gone.pop_back();
        STreeFolder& folder = state->Folder(index);
        folder.removed = true;
        for (std::uint32_t c = 0; c < folder.childCount; ++c)
            gone.push_back(folder.firstChild + c);
    }

    STreeFolder& target = state->Folder(at);
    const STreeFolder& root = i.state->Folder(0);
    const std::uint32_t parent = target.parent;
    const std::uint8_t* record = target.record;
    target = root;
    target.parent = parent;
    target.record = record;
    target.removed = before.removed;
    if (target.childCount)
        target.firstChild = map(target.firstChild);
    target.timeBase = static_cast<std::uint8_t>(target.timeBase + baseShift);
    target.device = deviceOf[target.device];

    // Every folder above takes the difference, and is complete only when
    // all below it is.
    for (std::uint32_t index = at; index != 0;) {
        index = state->Folder(index).parent;
        STreeFolder& above = state->Folder(index);
        above.size = above.size - before.size + target.size;
        above.allocated = above.allocated - std::min(above.allocated, before.allocated) + target.allocated;
        above.items = above.items - std::min(above.items, before.items) + target.items;
        above.unreadable =
            Saturated(std::uint64_t{above.unreadable} -
                      std::min<std::uint64_t>(above.unreadable, before.unreadable) + target.unreadable);
        bool complete = above.ended;
        for (std::uint32_t c = 0; c < above.childCount; ++c) {
            const STreeFolder& child = state->Folder(above.firstChild + c);
            complete = complete && (child.removed || child.complete);
        }
        above.complete = complete;
    }

    std::shared_ptr<CFolderTree> tree(new CFolderTree());
    SData& data = *tree->m_pData;
    data.folderCount = static_cast<std::uint32_t>(count);
    data.blocks = o.blocks;
    data.blocks.insert(data.blocks.end(), i.blocks.begin(), i.blocks.end());
    data.walks = o.walks;
    data.walks.insert(data.walks.end(), i.walks.begin(), i.walks.end());
    data.walkedAt = std::min(o.walkedAt, i.walkedAt);
    data.state = std::move(state);
    return tree;
}
