/*
 * Builds a separator-delimited text file field by field. The field writers first rid a value of
 * characters that would break the row layout, then mvPutField puts the separator in front and
 * mvWriteRaw encodes and writes the result. An open stream marks the file as unfinished: mvClose
 * must run before destruction, or the destructor deletes the file.
 */
#include "CsvFileWriter.h"
#include <cerrno>
#include <share.h>
#include "StrConv.h"

HRESULT CsvFileWriter::Exception::mhGetHResult() const noexcept
{
    return static_cast<HRESULT>(miKind == kOpen ? 0x8004020B : 0x80040228);
}

CsvFileWriter::~CsvFileWriter()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
        ::_wremove(m_path.c_str());
    }
}

void CsvFileWriter::mvOpen(const std::wstring& path, bool utf16)
{
    // Each open applies the list separator rule again, so a separator of the caller's own must be
    // set after mvOpen.
    gvGetListSeparator(m_separator, m_replacement, m_listSource);
    m_fieldWritten = false;
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    m_path = path;
    m_utf16 = utf16;
    errno = 0;
    // Binary mode keeps the C runtime from putting a 0x0D before each 0x0A byte, which would shift
    // the two-byte units of UTF-16.
    m_stream = ::_wfsopen(path.c_str(), L"wb", _SH_DENYRW);
    if (!m_stream)
        throw Exception(errno, Exception::kOpen, path);
    static const unsigned char kUtf16Bom[] = {0xFF, 0xFE};
    static const unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
    size_t n = utf16 ? sizeof(kUtf16Bom) : sizeof(kUtf8Bom);
    if (std::fwrite(utf16 ? kUtf16Bom : kUtf8Bom, 1, n, m_stream) != n)
        throw Exception(errno, Exception::kOpen, path);
}

void CsvFileWriter::mvSetSeparator(wchar_t separator) noexcept
{
    mvSetSeparator(separator, m_replacement);
}

void CsvFileWriter::mvSetSeparator(wchar_t separator, wchar_t replacement) noexcept
{
    m_separator = separator;
    m_replacement = gcDistinctReplacement(separator, replacement);
}

void CsvFileWriter::mvWriteRaw(const std::wstring& text)
{
    if (!m_stream)
        throw Exception(EBADF, Exception::kWrite, m_path);
    if (text.empty())
        return;
    errno = 0;
    if (m_utf16) {
        // Windows wide characters are UTF-16LE already.
        if (std::fwrite(text.data(), sizeof(wchar_t), text.size(), m_stream) != text.size())
            throw Exception(errno, Exception::kWrite, m_path);
    } else {
        std::string bytes = gsNarrow(text, CP_UTF8);
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
            throw Exception(errno, Exception::kWrite, m_path);
    }
}

void CsvFileWriter::mvWriteField(const std::wstring& text)
{
    std::wstring value = text;
    // With separator ';' and replacement ':', a;b becomes a:b. With a comma as separator, a value
    // holding one is quoted instead and its quotes doubled: a,"b" becomes "a,""b""".
    if (m_separator != L',' || value.find(L',') == std::wstring::npos) {
        for (wchar_t& c : value)
            if (c == m_separator)
                c = m_replacement;
    } else {
        std::wstring quoted = L"\"";
        for (wchar_t c : value) {
            if (c == L'"')
                quoted += L'"';
            quoted += c;
        }
        value = quoted + L"\"";
    }
    // Breaks are removed even inside quotes, because a bare CR ends a row.
    for (const wchar_t* cut : {L"\r\n", L"\n", L"\r"}) {
        std::wstring what(cut);
        for (size_t at; (at = value.find(what)) != std::wstring::npos;)
            value.erase(at, what.size());
    }
    mvPutField(std::move(value));
}

void CsvFileWriter::mvWriteListField(const std::wstring& text)
{
    std::wstring value;
    value.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            value += L' ';
        } else {
            value += c == m_separator ? m_replacement : c;
        }
    }
    mvPutField(std::move(value));
}

void CsvFileWriter::mvPutField(std::wstring value)
{
    // An empty first field writes nothing but still sets the flag, so the next one gets its
    // separator and stays in column 2.
    if (m_fieldWritten)
        value.insert(value.begin(), m_separator);
    else
        m_fieldWritten = true;
    mvWriteRaw(value);
}

void CsvFileWriter::mvWriteRowEnd()
{
    m_fieldWritten = false;
    mvWriteRaw(L"\r");
}

void CsvFileWriter::mvClose()
{
    if (!m_stream)
        return;
    FILE* stream = m_stream;
    // Cleared before the close, so that after a failed fclose the destructor neither closes the
    // stream again nor deletes the file.
    m_stream = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0)
        throw Exception(errno, Exception::kClose, m_path);
}

bool gbUseUtf16ForCsvExport()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A missing value or one of another type fails the call and so selects UTF-8.
    return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Vortan\\Applications\\Korvid", L"UseUTF16ForCSVExport",
                          RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
           value != 0;
}
