/*
 * Keeps list rows in memory, split into blocks of at most kMaxBlockRows, so an insert moves only
 * the rows of one block. While m_bNameOrder holds, InsertItem places each row by its first text:
 * it searches the blocks by their last rows, then searches inside the chosen block. SortItems
 * reorders the rows with the caller's compare and drops name order, so later rows are appended.
 * DeleteAllItems and TakeRows restore name order. A row is found by its index by walking the
 * blocks in order.
 */
#include "analysis/MemoryListControl.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

namespace {

// Large enough that a listing of 100,000 rows has few blocks to step over,
// small enough that moving the rows of one block on insert stays cheap.
constexpr std::size_t kMaxBlockRows = 512;

} // namespace

void CMemoryListControl::DeleteAllItems() {
    m_blocks.clear();
    m_nCount = 0;
    m_nVisibleRow = -1;
    m_bNameOrder = true;
}

int CMemoryListControl::InsertItem(int /*index*/, const std::string& text, std::intptr_t param) {
    // The count is an int, so at INT_MAX no row can be added and -1 reports the refusal.
    if (m_nCount == INT_MAX)
        return -1;
    SRow row;
    row.texts[0] = text;
    row.param = param;

    // The first block whose last row sorts after the text takes the row; an
    // equal name goes after those already there. Once sorted by key, the rows
    // are in no name order to search, and a new row goes last.
    auto block = m_blocks.end();
    if (m_bNameOrder)
        block = std::upper_bound(m_blocks.begin(), m_blocks.end(), text,
                                 [](const std::string& t, const std::vector<SRow>& b) {
                                     // Every block holds a row here: a block is made only to take
                                     // a row at once, or by a split into two halves of 256 rows,
                                     // so back() exists.
                                     return t < b.back().texts[0];
                                 });
    // When no block ends after the text, or name order is off, the row goes at the end. It goes in
    // a new block when the last block is full: a 513th appended row opens a block instead of
    // forcing a split.
    if (block == m_blocks.end()) {
        if (m_blocks.empty() || m_blocks.back().size() >= kMaxBlockRows)
            m_blocks.emplace_back();
        block = std::prev(m_blocks.end());
    }
    // The returned index is the row's place in the whole list: the sizes of the blocks before it,
    // plus its place in its block.
    int index = 0;
    for (auto it = m_blocks.begin(); it != block; ++it)
        index += static_cast<int>(it->size());
    auto pos = block->end();
    if (m_bNameOrder)
        pos = std::upper_bound(block->begin(), block->end(), text,
                               [](const std::string& t, const SRow& r) { return t < r.texts[0]; });
    index += static_cast<int>(pos - block->begin());
    block->insert(pos, std::move(row));
    ++m_nCount;

    // A block of 513 rows keeps its first 256 and moves its last 257 into a new block after it.
    // The returned index stays right, since the split changes no row's place in list order.
    if (block->size() > kMaxBlockRows) {
        std::vector<SRow> upper(std::make_move_iterator(block->begin() + kMaxBlockRows / 2),
                                std::make_move_iterator(block->end()));
        block->resize(kMaxBlockRows / 2);
        m_blocks.insert(std::next(block), std::move(upper));
    }
    return index;
}

// Linear in the number of blocks: each block's size is subtracted until the row falls within one.
// With blocks of 256 and 300 rows, row 300 is row 44 of the second block.
const CMemoryListControl::SRow* CMemoryListControl::Find(int row) const {
    if (row < 0 || row >= m_nCount)
        return nullptr;
    auto rest = static_cast<std::size_t>(row);
    for (const auto& block : m_blocks) {
        if (rest < block.size())
            return &block[rest];
        rest -= block.size();
    }
    return nullptr;
}

CMemoryListControl::SRow* CMemoryListControl::Find(int row) {
    // The const version does the walk, and this one casts its result back; this is valid because
    // the object is not const here.
    return const_cast<SRow*>(std::as_const(*this).Find(row));
}

bool CMemoryListControl::SetItemText(int row, int subItem, const std::string& text) {
    SRow* found = Find(row);
    if (!found || subItem < 0 || subItem >= static_cast<int>(found->texts.size()))
        return false;
    found->texts[static_cast<std::size_t>(subItem)] = text;
    return true;
}

// TakeRows empties the blocks, so the rows are stable-sorted by compare on their params (ties keep
// their order), then cut into new blocks of 256 rows, each with room to grow before a split.
void CMemoryListControl::SortItems(CompareFunction compare, std::intptr_t sortParam) {
    std::vector<SRow> rows = TakeRows();
    std::stable_sort(rows.begin(), rows.end(), [&](const SRow& a, const SRow& b) {
        return compare(a.param, b.param, sortParam) < 0;
    });
    m_nCount = static_cast<int>(rows.size());
    m_bNameOrder = false;
    for (std::size_t first = 0; first < rows.size(); first += kMaxBlockRows / 2) {
        const std::size_t last = std::min(rows.size(), first + kMaxBlockRows / 2);
        m_blocks.emplace_back(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(first)),
                              std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(last)));
    }
}

void CMemoryListControl::EnsureVisible(int row) {
    if (Find(row))
        m_nVisibleRow = row;
}

void CMemoryListControl::SelectAndFocus(int row) {
    SRow* found = Find(row);
    if (!found)
        return;
    // Only one row stays focused, but earlier selections are kept, so selecting adds to them.
    for (auto& block : m_blocks)
        for (auto& r : block)
            r.focused = false;
    found->selected = true;
    found->focused = true;
}

// The first selected row after start, so a start of -1 begins at row 0; -1 when no selected row
// follows.
int CMemoryListControl::GetNextSelected(int start) const {
    int index = 0;
    for (const auto& block : m_blocks)
        for (const auto& r : block) {
            if (index > start && r.selected)
                return index;
            ++index;
        }
    return -1;
}

std::string CMemoryListControl::GetItemText(int row, int subItem) const {
    const SRow* found = Find(row);
    if (!found || subItem < 0 || subItem >= static_cast<int>(found->texts.size()))
        return {};
    return found->texts[static_cast<std::size_t>(subItem)];
}

std::intptr_t CMemoryListControl::GetItemData(int row) const {
    const SRow* found = Find(row);
    return found ? found->param : 0;
}

int CMemoryListControl::GetItemCount() const {
    return m_nCount;
}

// Moves every row out in list order and leaves the control empty and back in name order; SortItems
// sets the count and the order again after putting the rows back.
std::vector<CMemoryListControl::SRow> CMemoryListControl::TakeRows() {
    std::vector<SRow> rows;
    rows.reserve(static_cast<std::size_t>(m_nCount));
    for (auto& block : m_blocks)
        std::move(block.begin(), block.end(), std::back_inserter(rows));
    m_blocks.clear();
    m_nCount = 0;
    m_bNameOrder = true;
    return rows;
}
