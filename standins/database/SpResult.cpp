#include "SpResult.h"
#include <cwchar>

bool SpResult::mbNextRow()
{
    if (m_set >= m_sets.size())
        return false;
    if (m_row >= m_sets[m_set].rows.size()) {
        m_row = m_sets[m_set].rows.size() + 1;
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
    return m_set < m_sets.size() ? static_cast<int>(m_sets[m_set].columns.size()) : 0;
}

const SqlValue* SpResult::Cell(int column) const noexcept
{
    if (m_set >= m_sets.size() || m_row == 0 || m_row > m_sets[m_set].rows.size() || column < 1)
        return nullptr;
    const auto& row = m_sets[m_set].rows[m_row - 1];
    if (static_cast<size_t>(column) > row.size())
        return nullptr;
    return &row[column - 1];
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
