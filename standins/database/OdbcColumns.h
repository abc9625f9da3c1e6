#pragma once
// The result columns of a prepared statement bound to buffers, so that a row
// takes one driver call (SQLFetch): integers as 64-bit values, and texts of
// fewer than kTextWidth characters in place when the driver lets a column be
// read again with SQLGetData (SQL_GD_BOUND); longer texts, and every text
// without that, are read whole with SQLGetData. Used by one thread at a time.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A value read from a column: null, a 64-bit integer or a text.
using OdbcValue = std::variant<std::monostate, int64_t, std::wstring>;

class OdbcColumns {
public:
    static constexpr size_t kTextWidth = 256;  // characters of a bound text, with the terminator

    // Whether the connection's driver reads bound columns again with SQLGetData.
    static bool gbTextsBound(SQLHDBC dbc) noexcept;

    // Binds the statement's first integer.size() columns; integer[c] tells an
    // integer column from a text. Returns the first failure, else SQL_SUCCESS.
    SQLRETURN Bind(SQLHSTMT h, std::vector<bool> integer, bool textsBound);
    const std::vector<bool>& Integers() const noexcept { return m_integer; }
    size_t Count() const noexcept { return m_integer.size(); }

    // Column c (from 0) of the row fetched last into value; a text reuses the
    // storage value holds. Returns a failed SQLGetData's result, else SQL_SUCCESS.
    SQLRETURN Read(SQLHSTMT h, size_t c, OdbcValue& value) const;

private:
    std::vector<bool> m_integer;
    bool m_textsBound = false;
    std::vector<SQLBIGINT> m_ints;
    std::vector<wchar_t> m_texts;
    std::vector<SQLLEN> m_indicators;
};
