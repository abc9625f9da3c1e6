/*
 * Turns batch text into typed statements in a single pass. Lexer cuts tokens on demand, and Parser
 * keeps one token of lookahead in m_tok, from which it chooses the grammar rule. A statement
 * method is entered with m_tok on its keyword and leaves it on the first token it did not consume,
 * so statements can follow each other without a separator. Parser also remembers the temporary
 * tables created so far, so that inserts are checked against their columns while parsing. Syntax
 * faults are thrown as SqlSyntaxError with an offset into the text.
 */
#include "SqlBatch.h"
#include <cwctype>
#include <limits>

namespace {

enum class Tok { End, Word, Integer, Text, Comma, Open, Close, Semicolon };

// kind tells which of word, text and number holds the value. word only points into the batch text,
// which must outlive the token; text is a copy of its own because doubled quotes are collapsed in
// it.
struct Token {
    Tok kind = Tok::End;
    std::wstring_view word;  // a word, within the batch text
    std::wstring text;       // a text literal's contents
    int64_t number = 0;
    size_t offset = 0;
};

// '#' and '@' can start a word, so #ids comes out as one token; the parser decides where such
// names are allowed.
bool IsWordStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || c == L'#' || c == L'@'; }
bool IsWordChar(wchar_t c) { return IsWordStart(c) || (c >= L'0' && c <= L'9') || c == L'$'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v'; }

// Integers of the batches are 32-bit values, signed or unsigned.
constexpr int64_t kMinInt = std::numeric_limits<int32_t>::min();
// Together the limits span both forms: -2147483648 from the signed one up to 4294967295 from the
// unsigned one.
constexpr int64_t kMaxInt = std::numeric_limits<uint32_t>::max();

class Lexer {
public:
    explicit Lexer(std::wstring_view s) : m_s(s) {}

    // Skips blanks, then chooses the token's kind by its first character. At the end of the text
    // it returns End, and does so again on every further call.
    Token Next()
    {
        while (m_pos < m_s.size() && IsBlank(m_s[m_pos]))
            ++m_pos;
        Token t;
        t.offset = m_pos;
        if (m_pos >= m_s.size())
            return t;
        wchar_t c = m_s[m_pos];
        // Tested before words, since the letter N would also start one. The quote must follow it
        // directly.
        if ((c == L'N' || c == L'n') && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == L'\'') {
            m_pos += 2;
            t.kind = Tok::Text;
            for (;;) {
                if (m_pos >= m_s.size())
                    throw SqlSyntaxError(L"unterminated text literal", t.offset);
                wchar_t d = m_s[m_pos++];
                if (d == L'\'') {
                    // A doubled quote stands for one and keeps the literal open, so N'it''s' gives
                    // it's; a single quote ends it.
                    if (m_pos < m_s.size() && m_s[m_pos] == L'\'') {
                        t.text += L'\'';
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                t.text += d;
            }
            return t;
        }
        if (c == L'\'')
            throw SqlSyntaxError(L"text literals must be Unicode (N'...')", t.offset);
        if (IsWordStart(c)) {
            size_t b = m_pos;
            while (m_pos < m_s.size() && IsWordChar(m_s[m_pos]))
                ++m_pos;
            t.kind = Tok::Word;
            t.word = m_s.substr(b, m_pos - b);
            return t;
        }
        // A sign belongs to a number only when a digit follows directly; '- 5' ends in the
        // unexpected character error below.
        if (IsDigit(c) || ((c == L'-' || c == L'+') && m_pos + 1 < m_s.size() && IsDigit(m_s[m_pos + 1]))) {
            bool negative = c == L'-';
            if (c == L'-' || c == L'+')
                ++m_pos;
            int64_t v = 0;
            while (m_pos < m_s.size() && IsDigit(m_s[m_pos])) {
                v = v * 10 + (m_s[m_pos++] - L'0');
                // Stops long digit runs before v can overflow 64 bits. 4294967296 still passes
                // here and is rejected by the range check after the loop.
                if (v > kMaxInt + 1)
                    throw SqlSyntaxError(L"integer out of range", t.offset);
            }
            // Rejects 12ab as a whole; otherwise it would split into the number 12 and the word
            // ab.
            if (m_pos < m_s.size() && IsWordChar(m_s[m_pos]))
                throw SqlSyntaxError(L"malformed number", t.offset);
            v = negative ? -v : v;
            // The limits differ by sign, so they are tested after it is applied: 3000000000
            // passes, -3000000000 does not.
            if (v < kMinInt || v > kMaxInt)
                throw SqlSyntaxError(L"integer out of range", t.offset);
            t.kind = Tok::Integer;
            t.number = v;
            return t;
        }
        ++m_pos;
        switch (c) {
        case L',': t.kind = Tok::Comma; return t;
        case L'(': t.kind = Tok::Open; return t;
        case L')': t.kind = Tok::Close; return t;
        case L';': t.kind = Tok::Semicolon; return t;
        default: throw SqlSyntaxError(std::wstring(L"unexpected character '") + c + L"'", t.offset);
        }
    }

private:
    std::wstring_view m_s;
    size_t m_pos = 0;
};

class Parser {
public:
    // Loads the first token so that m_tok is valid before a rule looks at it; a malformed first
    // token therefore throws from the constructor.
    explicit Parser(std::wstring_view s) : m_lex(s) { Advance(); }

    // Parses into out, reusing the statements it holds (and their storage) where
    // the new batch has a statement of the same kind in the same place.
    void Batch(std::vector<SqlStatement>& out)
    {
        // Counts the statements parsed so far and is at the same time the index of the next slot.
        size_t used = 0;
        for (;;) {
            while (m_tok.kind == Tok::Semicolon)
                Advance();
            if (m_tok.kind == Tok::End)
                break;
            // Exec fills its slot in place to keep the storage of its name and argument list; the
            // other kinds are built first and then assigned.
            if (IsWord(L"Set"))
                Slot<SqlSetIsolation>(out, used) = SetIsolation();
            else if (IsWord(L"Exec") || IsWord(L"Execute"))
                Exec(Slot<SqlExec>(out, used));
            else if (IsWord(L"Create"))
                Slot<SqlCreateTemp>(out, used) = CreateTemp();
            else if (IsWord(L"Insert"))
                Slot<SqlInsertTemp>(out, used) = InsertTemp();
            else
                Fail(L"a statement was expected");
            ++used;
        }
        // A longer earlier batch leaves statements behind: with 5 held and 3 parsed, the last 2
        // must go or they would seem part of this batch.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
    }

private:
    // Gives the statement at index as a T: appended at the end, reused when it already holds a T,
    // otherwise replaced by a new T. index is at most out.size(), because Batch raises it by one
    // after each slot. A reused T still has its old contents, which the caller must overwrite.
    template <class T>
    static T& Slot(std::vector<SqlStatement>& out, size_t index)
    {
        if (index == out.size())
            return std::get<T>(out.emplace_back(std::in_place_type<T>));
        if (auto* held = std::get_if<T>(&out[index]))
            return *held;
        return out[index].emplace<T>();
    }
    void Advance() { m_tok = m_lex.Next(); }
    // Reports the offset of the current token. Since it does not return, a caller may end a branch
    // with it and supply no value.
    [[noreturn]] void Fail(const std::wstring& what) const { throw SqlSyntaxError(what, m_tok.offset); }
    bool IsWord(const wchar_t* w) const { return m_tok.kind == Tok::Word && gbSameSqlName(m_tok.word, w); }
    void ExpectWord(const wchar_t* w)
    {
        if (!IsWord(w))
            Fail(std::wstring(L"'") + w + L"' was expected");
        Advance();
    }
    void Expect(Tok kind, const wchar_t* what)
    {
        if (m_tok.kind != kind)
            Fail(std::wstring(what) + L" was expected");
        Advance();
    }
    std::wstring Name(const wchar_t* what)
    {
        if (m_tok.kind != Tok::Word)
            Fail(std::wstring(what) + L" was expected");
        std::wstring n(m_tok.word);
        Advance();
        return n;
    }
    std::wstring TempName()
    {
        std::wstring n = Name(L"a temporary table name");
        // '#' must stand at the front, only once, with something after it: #t passes, while #, t
        // and ##t do not.
        if (n.size() < 2 || n[0] != L'#' || n.find(L'#', 1) != std::wstring::npos)
            Fail(L"only temporary tables (#name) can be created or filled");
        return n;
    }
    int64_t Integer()
    {
        if (m_tok.kind != Tok::Integer)
            Fail(L"an integer was expected");
        int64_t v = m_tok.number;
        Advance();
        return v;
    }

    SqlSetIsolation SetIsolation()
    {
        Advance();
        ExpectWord(L"Transaction");
        ExpectWord(L"Isolation");
        ExpectWord(L"Level");
        // Needs no initial value: each branch below either sets it or ends in Fail.
        IsolationLevel level;
        if (IsWord(L"Read")) {
            Advance();
            if (IsWord(L"Uncommitted"))
                level = IsolationLevel::ReadUncommitted;
            else if (IsWord(L"Committed"))
                level = IsolationLevel::ReadCommitted;
            else
                Fail(L"'Uncommitted' or 'Committed' was expected");
        } else if (IsWord(L"Repeatable")) {
            Advance();
            if (!IsWord(L"Read"))
                Fail(L"'Read' was expected");
            level = IsolationLevel::RepeatableRead;
        } else if (IsWord(L"Serializable")) {
            level = IsolationLevel::Serializable;
        } else if (IsWord(L"Snapshot")) {
            level = IsolationLevel::Snapshot;
        } else {
            Fail(L"an isolation level was expected");
        }
        // The branches leave m_tok on the last word of the level, which is consumed here for all
        // of them.
        Advance();
        return SqlSetIsolation{level};
    }

    // e may hold an earlier statement, so both its name and its arguments are replaced.
    void Exec(SqlExec& e)
    {
        Advance();
        if (m_tok.kind != Tok::Word)
            Fail(L"a procedure name was expected");
        e.procedure.assign(m_tok.word);
        e.arguments.clear();
        Advance();
        // A word token has at least one character, so index 0 exists.
        if (e.procedure[0] == L'#' || e.procedure[0] == L'@')
            Fail(L"a procedure name was expected");
        // Arguments are optional. Another token ends the statement and is left for Batch, so 'Exec
        // A Exec B' gives two statements.
        if (m_tok.kind != Tok::Integer && m_tok.kind != Tok::Text)
            return;
        for (;;) {
            if (m_tok.kind == Tok::Integer)
                e.arguments.emplace_back(m_tok.number);
            else if (m_tok.kind == Tok::Text)
                e.arguments.emplace_back(m_tok.text);
            else
                Fail(L"an integer or N'text' argument was expected");
            Advance();
            // A comma demands another argument: 'Exec A 1,' fails on the next pass unless an
            // integer or text follows.
            if (m_tok.kind != Tok::Comma)
                return;
            Advance();
        }
    }

    SqlCreateTemp CreateTemp()
    {
        Advance();
        ExpectWord(L"Table");
        SqlCreateTemp c;
        c.table = TempName();
        if (Created(c.table))
            Fail(L"the temporary table exists already");
        Expect(Tok::Open, L"'('");
        for (;;) {
            std::wstring col = Name(L"a column name");
            // Names are compared without regard to case, so Id and ID clash.
            for (const auto& other : c.columns)
                if (gbSameSqlName(other, col))
                    Fail(L"duplicate column name");
            if (!IsWord(L"Int") && !IsWord(L"Integer"))
                Fail(L"only Int columns are supported");
            Advance();
            c.columns.push_back(col);
            if (m_tok.kind == Tok::Comma) {
                Advance();
                continue;
            }
            Expect(Tok::Close, L"')'");
            break;
        }
        // Recorded so that later statements of the same batch can be checked against the table.
        m_tables.push_back(c);
        return c;
    }

    // Checks the target and each row against the recorded table, so every row returned has exactly
    // as many values as the table has columns.
    SqlInsertTemp InsertTemp()
    {
        Advance();
        ExpectWord(L"Into");
        SqlInsertTemp ins;
        ins.table = TempName();
        // Points into m_tables, which stays unchanged while an insert is parsed.
        const SqlCreateTemp* table = Created(ins.table);
        if (!table)
            Fail(L"the temporary table has not been created in this batch");
        if (m_tok.kind == Tok::Open) {
            Advance();
            size_t i = 0;
            for (;;) {
                std::wstring col = Name(L"a column name");
                // Rows are stored by position, so the list may not reorder columns. For columns A
                // and B, (B, A) fails here at once, and (A) fails at the count check below.
                if (i >= table->columns.size() || !gbSameSqlName(table->columns[i], col))
                    Fail(L"the column list must name the table's columns in order");
                ++i;
                if (m_tok.kind == Tok::Comma) {
                    Advance();
                    continue;
                }
                Expect(Tok::Close, L"')'");
                break;
            }
            if (i != table->columns.size())
                Fail(L"the column list must name every column of the table");
        }
        // One pass per row: 'Select 1, 2 Union All Select 3, 4' gives the rows {1, 2} and {3, 4}.
        for (;;) {
            ExpectWord(L"Select");
            std::vector<int64_t> row;
            for (;;) {
                row.push_back(Integer());
                // The alias must be a word but is otherwise ignored; position alone assigns the
                // value.
                if (IsWord(L"As")) {
                    Advance();
                    Name(L"a column alias");
                }
                if (m_tok.kind != Tok::Comma)
                    break;
                Advance();
            }
            if (row.size() != table->columns.size())
                Fail(L"the row does not match the table's columns");
            ins.rows.push_back(std::move(row));
            if (!IsWord(L"Union"))
                break;
            Advance();
            ExpectWord(L"All");
        }
        return ins;
    }

    // Null when this batch has not created the table so far. The pointer holds only until
    // CreateTemp records another table.
    const SqlCreateTemp* Created(const std::wstring& name) const
    {
        for (const auto& t : m_tables)
            if (gbSameSqlName(t.table, name))
                return &t;
        return nullptr;
    }

    Lexer m_lex;
    Token m_tok;
    std::vector<SqlCreateTemp> m_tables;
};

}  // namespace

// Folds a to z by subtracting 32 (a, 97, becomes A, 65); other characters must match exactly.
bool gbSameSqlName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z')
            x = static_cast<wchar_t>(x - 32);
        if (y >= L'a' && y <= L'z')
            y = static_cast<wchar_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::vector<SqlStatement> gvParseSqlBatch(std::wstring_view text)
{
    std::vector<SqlStatement> out;
    gvParseSqlBatchInto(text, out);
    return out;
}

// A new Parser serves each call, so temporary tables of one batch are unknown to the next.
void gvParseSqlBatchInto(std::wstring_view text, std::vector<SqlStatement>& out)
{
    Parser(text).Batch(out);
}
