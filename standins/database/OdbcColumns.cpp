/*
 * Binds a statement's result columns to buffers and converts the cells of the fetched row into
 * values. Integers are bound as 64-bit numbers; texts, when textsBound is set, each get a
 * fixed-width slice of one buffer. Texts that are unbound or do not fit are read with SQLGetData.
 */
#include "OdbcColumns.h"

bool OdbcColumns::gbTextsBound(SQLHDBC dbc) noexcept
{
    SQLUINTEGER extensions = 0;
    return SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr)) &&
           (extensions & SQL_GD_BOUND) != 0;
}

SQLRETURN OdbcColumns::Bind(SQLHSTMT h, std::vector<bool> integer, bool textsBound)
{
    // The old bindings point into the vectors resized below, so they must go first.
    SQLFreeStmt(h, SQL_UNBIND);
    m_integer = std::move(integer);
    m_textsBound = textsBound;
    const size_t columns = m_integer.size();
    m_ints.assign(columns, 0);
    m_texts.assign(textsBound ? columns * kTextWidth : 0, L'\0');
    m_indicators.assign(columns, 0);
    for (size_t c = 0; c < columns; ++c) {
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(c + 1);
        SQLRETURN rc = SQL_SUCCESS;
        if (m_integer[c])
            rc = SQLBindCol(h, n, SQL_C_SBIGINT, &m_ints[c], 0, &m_indicators[c]);
        else if (textsBound)
            rc = SQLBindCol(h, n, SQL_C_WCHAR, &m_texts[c * kTextWidth], static_cast<SQLLEN>(kTextWidth * sizeof(wchar_t)),
                            &m_indicators[c]);
        if (!SQL_SUCCEEDED(rc)) {
            m_integer.clear();
            return rc;
        }
    }
    return SQL_SUCCESS;
}

SQLRETURN OdbcColumns::Read(SQLHSTMT h, size_t c, OdbcValue& value) const
{
    const SQLLEN indicator = m_indicators[c];
    if (m_integer[c]) {
        if (indicator == SQL_NULL_DATA)
            value = std::monostate();
        else
            value = static_cast<int64_t>(m_ints[c]);
        return SQL_SUCCESS;
    }
    if (m_textsBound && indicator == SQL_NULL_DATA) {
        value = std::monostate();
        return SQL_SUCCESS;
    }
    // A string already in value is reused, which can save an allocation per row.
    std::wstring* text = std::get_if<std::wstring>(&value);
    if (!text)
        text = &value.emplace<std::wstring>();
    // The indicator is the text's full length in bytes without the terminator, so a value at or
    // above the slice size means it was cut. An indicator of 10 gives five characters.
    if (m_textsBound && indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) < kTextWidth * sizeof(wchar_t)) {
        text->assign(&m_texts[c * kTextWidth], static_cast<size_t>(indicator) / sizeof(wchar_t));
        return SQL_SUCCESS;
    }
    // The whole text, piece by piece.
    text->clear();
    wchar_t buffer[2048];
    for (;;) {
        SQLLEN got = 0;
        SQLRETURN rc = SQLGetData(h, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, buffer, sizeof(buffer), &got);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return rc;
        if (got == SQL_NULL_DATA) {
            value = std::monostate();
            break;
        }
        // For a cut piece, got is the length that was still to be read, not the piece's own. 5000
        // characters report 10000, 5906 and 1812 bytes and append 2047, 2047 and 906 characters.
        size_t n = (got == SQL_NO_TOTAL || got >= static_cast<SQLLEN>(sizeof(buffer))) ? std::size(buffer) - 1
                                                                                       : static_cast<size_t>(got) / sizeof(wchar_t);
        text->append(buffer, n);
        if (rc == SQL_SUCCESS)
            break;
    }
    return SQL_SUCCESS;
}
