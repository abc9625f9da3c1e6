#pragma once
// The rows of one executed batch: its result sets, each fully fetched, walked
// with a cursor. Made by SpMgr::mhExecute; freed with Release (SpResultPtr).
#include <memory>
#include <string>
#include <vector>
#include "SpStr.h"
#include "SqlBatch.h"

// One result set: its rows' values one row after the other.
struct SpResultSet {
    size_t columns = 0;
    std::vector<SqlValue> cells;
    size_t RowCount() const noexcept { return columns ? cells.size() / columns : 0; }
};

// The result sets a batch appends, in the storage of an earlier result: their
// cell vectors keep their capacity from one batch to the next.
class SpResultSets {
public:
    explicit SpResultSets(std::vector<SpResultSet> storage = {}) : m_sets(std::move(storage)) {}
    // Appends an empty set of the given number of columns.
    SpResultSet& Add(size_t columns);
    void Reserve(size_t more) { m_sets.reserve(m_count + more); }
    size_t Count() const noexcept { return m_count; }
    // The sets appended, in order.
    std::vector<SpResultSet> Take();

private:
    std::vector<SpResultSet> m_sets;
    size_t m_count = 0;
};

class SpResult {
public:
    explicit SpResult(std::vector<SpResultSet> sets) : m_sets(std::move(sets)) {}
    SpResult(const SpResult&) = delete;
    SpResult& operator=(const SpResult&) = delete;

    // Moves to the next row of the current result set; the first call yields the
    // first row. False when there is none.
    bool mbNextRow();
    // Moves to the next result set; the next mbNextRow yields its first row.
    // Past the last set every mbNextRow is false.
    void mvNextResultSet();
    // Columns of the current row by 1-based index. A null value, a missing
    // column or no current row read as 0 or empty text; texts are read as
    // integers by their leading digits, integers as decimal text.
    long miGetInt(int column) const;
    SpStr mpoGetStr(int column) const;
    std::wstring msGetStr(int column) const;
    bool mbIsNull(int column) const;

    int miResultSetCount() const noexcept { return static_cast<int>(m_sets.size()); }
    int miColumnCount() const noexcept;
    const std::vector<SpResultSet>& Sets() const noexcept { return m_sets; }

    // Hands the sets' storage to the next batch run into this result, which
    // mvReset fills again (before the first row of its first set).
    std::vector<SpResultSet> mvTakeSets() noexcept;
    void mvReset(std::vector<SpResultSet> sets) noexcept;

    void Release() noexcept { delete this; }

private:
    ~SpResult() = default;
    const SqlValue* Cell(int column) const noexcept;

    std::vector<SpResultSet> m_sets;
    size_t m_set = 0;
    size_t m_row = 0;  // 1-based position of the current row; 0 before the first
};

struct SpResultRelease {
    void operator()(SpResult* r) const noexcept { r->Release(); }
};

// Owner of a batch's result; empty when the batch produced no result set.
using SpResultPtr = std::unique_ptr<SpResult, SpResultRelease>;
