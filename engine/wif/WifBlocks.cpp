#include "WifBlocks.h"
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Calls f(begin, end, number) for every trimmed, non-empty line of the bytes
// (number counted from 1 over all lines); stops when f returns false.
template <typename F>
void ForEachLine(const std::string& bytes, F f)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    int number = 0;
    while (p < end) {
        ++number;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* next = eol ? eol + 1 : end;
        const char* b = p;
        const char* e = eol ? eol : end;
        while (b < e && IsBlank(*b))
            ++b;
        while (e > b && IsBlank(e[-1]))
            --e;
        p = next;
        if (b != e && !f(b, e, number))
            return;
    }
}

// A section line "[name]": its name without the surrounding brackets.
bool SectionName(const char* b, const char* e, std::string& name)
{
    if (*b != '[' || e[-1] != ']')
        return false;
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

int LeadingInt(const char* b, const char* e)
{
    std::string digits(b, e);
    return static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
}

// Splits a file line at runs of blanks and "="; false unless five tokens.
bool ParseFileLine(const char* b, const char* e, WifFileLine& line)
{
    int values[5];
    int count = 0;
    const char* p = b;
    while (p < e) {
        while (p < e && (*p == ' ' || *p == '\t' || *p == '='))
            ++p;
        if (p == e)
            break;
        const char* t = p;
        while (p < e && *p != ' ' && *p != '\t' && *p != '=')
            ++p;
        if (count == 5)
            return false;
        values[count++] = LeadingInt(t, p);
    }
    if (count != 5 || values[2] < 1 || values[2] > 32767)
        return false;
    line.documentId = values[0];
    line.folderId = values[1];
    line.version = values[2];
    line.processed = values[3] != 0;
    line.flags = values[4];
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

WifUsersResult geParseWifUsers(const std::string& bytes, std::vector<int>& users, WifBlockFault* fault)
{
    WifUsersResult result = WifUsersResult::Missing;
    bool open = false;
    std::string name;
    ForEachLine(bytes, [&](const char* b, const char* e, int number) {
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
        if (open)
            users.push_back(LeadingInt(b, e));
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
    ForEachLine(bytes, [&](const char* b, const char* e, int number) {
        if (SectionName(b, e, name)) {
            if (SameName(name, "Files")) {
                batch.clear();
                open = true;
            } else if (SameName(name, "End_Files")) {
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
        WifFileLine line;
        if (!ParseFileLine(b, e, line)) {
            SetFault(fault, number, b, e);
            result = WifFilesResult::MalformedLine;
            return false;
        }
        batch.push_back(line);
        return true;
    });
    if (result == WifFilesResult::Read && open) {
        SetFault(fault, 0, nullptr, nullptr);
        result = WifFilesResult::Unclosed;
    }
    return result;
}

std::wstring gsWifOneLine(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            out += L' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring gsWifTrim(const std::wstring& text)
{
    const wchar_t* blanks = L" \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
