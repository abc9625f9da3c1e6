/*
 * Fills result sets into reused storage and reads them back through a cursor made of a set index
 * and a 1-based row. The value getters all go through Cell, which answers null for a position
 * outside the data, so they need no range checks of their own. A set's cells lie flat, row after
 * row. mvTakeSets and mvReset both put the cursor back before the first row of the first set.
 */
#include "SpResult.h"
#include <cwchar>

SpResultSet& SpResultSets::Add(size_t columns)
{
    // Sets from m_count on are leftovers of an earlier batch and are used up before the vector
    // grows. The returned reference holds only until a later Add grows it.
    if (m_count == m_sets.size())
        m_sets.emplace_back();
    SpResultSet& set = m_sets[m_count++];
    set.columns = columns;
    set.cells.clear();
    return set;
}

std::vector<SpResultSet> SpResultSets::Take()
{
    // Drops leftovers that were not claimed: with 3 sets stored and 2 added, only 2 are handed
    // out.
    m_sets.resize(m_count);
    m_count = 0;
    return std::move(m_sets);
}

std::vector<SpResultSet> SpResult::mvTakeSets() noexcept
{
    m_set = 0;
    m_row = 0;
    return std::move(m_sets);
}

void SpResult::mvReset(std::vector<SpResultSet> sets) noexcept
{
    m_sets = std::move(sets);
    m_set = 0;
    m_row = 0;
}

bool SpResult::mbNextRow()
{
    if (m_set >= m_sets.size())
        return false;
    if (m_row >= m_sets[m_set].RowCount()) {
        // Parks the cursor one past the last row, so Cell finds no current row and further calls
        // stay false: with 2 rows it rests at 3.
        m_row = m_sets[m_set].RowCount() + 1;
        return false;
    }
    ++m_row;
    return true;
}

void SpResult::mvNextResultSet()
{
    if (m_set < m_sets.size())
        ++m_set;
    m_row = 0;
}

int SpResult::miColumnCount() const noexcept
{
    return m_set < m_sets.size() ? static_cast<int>(m_sets[m_set].columns) : 0;
}

const SqlValue* SpResult::Cell(int column) const noexcept
{
    if (m_set >= m_sets.size() || m_row == 0 || m_row > m_sets[m_set].RowCount() || column < 1)
        return nullptr;
    const SpResultSet& set = m_sets[m_set];
    if (static_cast<size_t>(column) > set.columns)
        return nullptr;
    // With 3 columns, row 2 and column 3 give index (2 - 1) * 3 + 2 = 5.
    return &set.cells[(m_row - 1) * set.columns + static_cast<size_t>(column - 1)];
}

long SpResult::miGetInt(int column) const
{
    const SqlValue* v = Cell(column);
    if (!v)
        return 0;
    if (auto i = std::get_if<int64_t>(v))
        return static_cast<long>(*i);
    if (auto s = std::get_if<std::wstring>(v))
        return static_cast<long>(wcstoll(s->c_str(), nullptr, 10));
    return 0;
}

std::wstring SpResult::msGetStr(int column) const
{
    const SqlValue* v = Cell(column);
    if (!v)
        return {};
    if (auto s = std::get_if<std::wstring>(v))
        return *s;
    if (auto i = std::get_if<int64_t>(v))
        return std::to_wstring(*i);
    return {};
}

SpStr SpResult::mpoGetStr(int column) const { return SpStr(msGetStr(column)); }

bool SpResult::mbIsNull(int column) const
{
    const SqlValue* v = Cell(column);
    return !v || std::holds_alternative<std::monostate>(*v);
}
