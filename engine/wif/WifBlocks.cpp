/*
 * Reads the Users and Files blocks of a work instruction file from its bytes, and holds the text
 * rules that its writer shares. Both block readers pass a callback to one line walker, which trims
 * the lines and skips blank ones. The callback tracks whether a block is open and returns false to
 * stop at a fault. Numbers go through one digit parser for narrow and wide text alike. Results are
 * appended to the caller's vectors, so what was read before a fault stays there.
 */
#include "WifBlocks.h"
#include <cstring>

namespace {

// Compares plain characters without the locale, so a byte above 127 is not taken for a blank.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Calls f(begin, end, number, start) for every trimmed, non-empty line of the
// bytes (number counted from 1 over all lines, start where the line begins
// before trimming); stops when f returns false.
template <typename F>
void ForEachLine(const std::string& bytes, F f)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    int number = 0;
    while (p < end) {
        // Blank lines are counted too, so the number in a fault matches the line in the file.
        ++number;
        // The last line may lack a line feed; it then ends with the bytes.
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* next = eol ? eol + 1 : end;
        const char* start = p;
        const char* b = p;
        const char* e = eol ? eol : end;
        while (b < e && IsBlank(*b))
            ++b;
        while (e > b && IsBlank(e[-1]))
            --e;
        p = next;
        if (b != e && !f(b, e, number, start))
            return;
    }
}

// A section line "[name]": its name without the surrounding brackets.
bool SectionName(const char* b, const char* e, std::string& name)
{
    // Needs a non-empty line, which ForEachLine ensures; otherwise both reads would be out of
    // bounds.
    if (*b != '[' || e[-1] != ']')
        return false;
    // Strips repeated brackets too: "[[Files]]" gives "Files", and "[]" gives an empty name.
    while (b < e && (*b == '[' || *b == ']'))
        ++b;
    while (e > b && (e[-1] == '[' || e[-1] == ']'))
        --e;
    name.assign(b, e);
    return true;
}

bool SameName(const std::string& name, const char* expected)
{
    return _stricmp(name.c_str(), expected) == 0;
}

// Checks the bound after each digit, so a long run of digits stops before it can overflow: with
// max 3, "12" fails at its second digit. For this, max * 10 + 9 must fit in a long long. Leading
// zeros pass, so "007" gives 7. value is left alone on failure.
template <typename C>
bool ParseNumber(const C* b, const C* e, long long max, long long& value)
{
    if (b == e)
        return false;
    long long v = 0;
    for (const C* p = b; p < e; ++p) {
        if (*p < C('0') || *p > C('9'))
            return false;
        v = v * 10 + (*p - C('0'));
        if (v > max)
            return false;
    }
    value = v;
    return true;
}

// The largest 32-bit int, so the casts of parsed ids to int lose nothing.
const long long kMaxId = 0x7FFFFFFF;

// A file line exactly as the writer makes it, "%d %d %d %d=%d" with the
// numbers in their ranges: with looser separators a damaged digit (a blank
// or a line break in its place) would read as a shorter number.
bool ParseFileLine(const char* b, const char* e, WifFileLine& line)
{
    // Upper bounds and following separators, in field order. The line "12 5 3 1=2" gives document
    // 12, folder 5, version 3, processed true and flags 2.
    static const long long kMax[5] = {kMaxId, kMaxId, 32767, 1, 3};
    static const char kAfter[5] = {' ', ' ', ' ', '=', '\0'};
    long long values[5];
    const char* p = b;
    for (int i = 0; i < 5; ++i) {
        const char* t = p;
        while (p < e && *p >= '0' && *p <= '9')
            ++p;
        // An empty run of digits fails here, so two separators in a row reject the line.
        if (!ParseNumber(t, p, kMax[i], values[i]))
            return false;
        if (i < 4) {
            if (p == e || *p != kAfter[i])
                return false;
            ++p;
        }
    }
    // kMax has upper bounds only. Version 0 must fail here, because the loader uses version - 1 as
    // an index. Text left after the flags fails as well.
    if (p != e || values[2] < 1)
        return false;
    line.documentId = static_cast<int>(values[0]);
    line.folderId = static_cast<int>(values[1]);
    line.version = static_cast<int>(values[2]);
    line.processed = values[3] != 0;
    line.flags = static_cast<int>(values[4]);
    return true;
}

void SetFault(WifBlockFault* fault, int number, const char* b, const char* e)
{
    if (fault) {
        fault->line = number;
        fault->text.assign(b, e);
    }
}

}  // namespace

// The result moves from Missing to Unclosed when the block opens and to Read when it closes, so it
// is already right if the bytes run out. A second Users block appends its ids to the first and
// must be closed as well. A closing section without an open block changes nothing.
WifUsersResult geParseWifUsers(const std::string& bytes, std::vector<int>& users, WifBlockFault* fault)
{
    WifUsersResult result = WifUsersResult::Missing;
    bool open = false;
    std::string name;
    ForEachLine(bytes, [&](const char* b, const char* e, int number, const char*) {
        if (SectionName(b, e, name)) {
            if (SameName(name, "Users")) {
                open = true;
                result = WifUsersResult::Unclosed;
            } else if (SameName(name, "End Users")) {
                if (open)
                    result = WifUsersResult::Read;
                open = false;
            } else if (open) {
                // Another section inside the block ends the reading.
                SetFault(fault, number, b, e);
                result = WifUsersResult::ForeignSection;
                return false;
            }
            return true;
        }
        if (open) {
            long long id = 0;
            // Ids appended before the bad line stay in users; the caller has to clear them.
            if (!ParseNumber(b, e, kMaxId, id)) {
                SetFault(fault, number, b, e);
                result = WifUsersResult::BadNumber;
                return false;
            }
            users.push_back(static_cast<int>(id));
        }
        return true;
    });
    if (result == WifUsersResult::Unclosed || result == WifUsersResult::Missing)
        SetFault(fault, 0, nullptr, nullptr);
    return result;
}

WifFilesResult geParseWifFiles(const std::string& bytes, std::vector<std::vector<WifFileLine>>& batches,
                               WifBlockFault* fault)
{
    WifFilesResult result = WifFilesResult::Read;
    std::vector<WifFileLine> batch;
    bool open = false;
    std::string name;
    int previous = 0;  // the number of the previous non-empty line
    ForEachLine(bytes, [&](const char* b, const char* e, int number, const char* start) {
        const int before = previous;
        previous = number;
        if (SectionName(b, e, name)) {
            if (SameName(name, "Files")) {
                batch.clear();
                open = true;
            } else if (SameName(name, "End_Files")) {
                // An empty block still adds an empty batch, so the number of batches equals the
                // number of closed blocks, which the loader compares with "Batch Number".
                if (open)
                    batches.push_back(std::move(batch));
                batch.clear();
                open = false;
            } else if (open) {
                SetFault(fault, number, b, e);
                result = WifFilesResult::ForeignSection;
                return false;
            }
            return true;
        }
        if (!open)
            return true;
        // The writer puts the lines of a block one after the other from the
        // start of the line; the empty line before its end is part of the
        // closing section line.
        WifFileLine line;
        // Trimming has moved b past any leading blanks, so b != start means the line was indented.
        if (b != start || number != before + 1 || !ParseFileLine(b, e, line)) {
            SetFault(fault, number, b, e);
            result = WifFilesResult::MalformedLine;
            return false;
        }
        line.line = number;
        batch.push_back(line);
        return true;
    });
    // A fault inside a block also leaves open set, so the result is tested first to keep that
    // fault from being overwritten by Unclosed.
    if (result == WifFilesResult::Read && open) {
        SetFault(fault, 0, nullptr, nullptr);
        result = WifFilesResult::Unclosed;
    }
    return result;
}

bool gbWifParseNumber(const char* begin, const char* end, long long max, long long& value)
{
    return ParseNumber(begin, end, max, value);
}

bool gbWifParseNumber(const std::wstring& text, long long max, long long& value)
{
    return ParseNumber(text.data(), text.data() + text.size(), max, value);
}

std::wstring gsWifOneLine(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            // CR LF is consumed as a pair and gives one blank, while LF CR counts as two breaks
            // and gives two.
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            out += L' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool gbWifValueBytes(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    const UINT codePage = ::GetACP();
    // The UTF-8 code page holds every character; only unpaired surrogates fail.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // For the UTF-8 code page WideCharToMultiByte fails unless this pointer is null.
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    // This call measures the size and also reports replaced characters, so a text that does not
    // fit is refused while bytes is still empty.
    int n = ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0 || usedDefault)
        return false;
    bytes.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), n, nullptr, nullptr);
    // The reader removes one enclosing pair, so 'x' is written as "'x'" and comes back as 'x'. A
    // lone quote character is not wrapped, since the reader leaves it alone too.
    const wchar_t first = text.front();
    if (text.size() >= 2 && (first == L'"' || first == L'\'') && text.back() == first)
        bytes = '"' + bytes + '"';
    return true;
}
