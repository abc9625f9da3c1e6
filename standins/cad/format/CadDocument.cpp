/*
 * Converts a CadDocument to and from its line-based text and moves that text to and from disk.
 * Parsing resets the document, insists on the header line and then sets fields or appends to lists
 * key by key; formatting writes the same keys in a fixed order, keeping the order within each
 * list. Saving goes through a temporary file and a rename. The remaining helpers derive a
 * document's type, release numbers and reference paths from plain strings and keep no state.
 */
#include "CadDocument.h"
#include <cwctype>
#include <fstream>
#include <sstream>
#include <StrConv.h>

namespace {

const char kHeader[] = "VORTAN DOCUMENT 1";

bool gbEqualNoCase(const std::wstring& a, const std::wstring& b)
{
    // An ordinal comparison folds case the same way under any user locale.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring gsTrim(const std::wstring& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b])) ++b;
    while (e > b && std::iswspace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::wstring> gvSplitBar(const std::wstring& s)
{
    // The result has at least one part, so callers may use p[0] even for an empty value; "a|1|"
    // gives "a", "1" and "".
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = s.find(L'|', start);
        parts.push_back(s.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
        if (bar == std::wstring::npos) return parts;
        start = bar + 1;
    }
}

bool gbFlag(const std::wstring& v) { return v == L"1" || gbEqualNoCase(v, L"true"); }

const wchar_t* gsTypeName(CadDocType t)
{
    switch (t) {
    case CadDocType::Part: return L"Part";
    case CadDocType::Assembly: return L"Assembly";
    case CadDocType::Drawing: return L"Drawing";
    default: return L"None";
    }
}

} // namespace

CadConfiguration* CadDocument::mpoFindConfiguration(const std::wstring& name)
{
    // The returned pointer leads into mvConfigurations and goes stale when that vector grows or is
    // replaced.
    for (auto& c : mvConfigurations)
        if (gbEqualNoCase(c.msName, name)) return &c;
    return nullptr;
}

std::optional<std::wstring> CadDocument::moGetDirective(const std::wstring& key) const
{
    for (const auto& [k, v] : mvDirectives)
        if (gbEqualNoCase(k, key)) return v;
    return std::nullopt;
}

int CadDocument::miHighestRelease() const
{
    int high = 0;
    // Releases need not rise: a history of 17000, 15000 gives 17000 here but 15000 from
    // miLastRelease.
    for (const auto& h : mvHistory) high = std::max(high, giLeadingNumber(h));
    return high;
}

int CadDocument::miLastRelease() const
{
    return mvHistory.empty() ? 0 : giLeadingNumber(mvHistory.back());
}

bool gbParseCadDocument(const std::string& utf8, CadDocument& doc, std::wstring* error)
{
    // Old content is dropped before anything is checked, so after a failure doc holds just what
    // was parsed up to the bad line.
    doc = CadDocument();
    std::wstring text = gsWiden(utf8, CP_UTF8);
    // A byte order mark left in place would make the header comparison fail.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    std::wistringstream in(text);
    std::wstring line;
    bool header = false;
    int number = 0;
    auto fail = [&](const std::wstring& why) {
        if (error) *error = L"line " + std::to_wstring(number) + L": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        std::wstring t = gsTrim(line);
        if (!header) {
            if (t.empty()) continue;
            if (t != gsWiden(kHeader)) return fail(L"not a VORTAN document");
            header = true;
            continue;
        }
        if (t.empty() || t[0] == L'#') continue;
        size_t eq = t.find(L'=');
        if (eq == std::wstring::npos) return fail(L"missing '='");
        std::wstring key = gsTrim(t.substr(0, eq));
        // Blanks right after the '=' stay in the value, while those at the line's end went with
        // the trim: "Type= Part" is rejected as an unknown type.
        std::wstring value = t.substr(eq + 1);
        // Keys are compared with case, unlike the type names: "type=Part" counts as an unknown key
        // and is passed over.
        if (key == L"Type") {
            if (gbEqualNoCase(value, L"Part")) doc.meType = CadDocType::Part;
            else if (gbEqualNoCase(value, L"Assembly")) doc.meType = CadDocType::Assembly;
            else if (gbEqualNoCase(value, L"Drawing")) doc.meType = CadDocType::Drawing;
            else return fail(L"unknown type '" + value + L"'");
        } else if (key == L"Release") {
            doc.mvHistory.push_back(value);
        } else if (key == L"Reference") {
            doc.mvReferences.push_back(value);
        } else if (key == L"Configuration") {
            auto p = gvSplitBar(value);
            CadConfiguration c;
            c.msName = p[0];
            // Absent marks count as false: "A" sets neither, "A|1" just the rebuild mark.
            c.mbRebuildMark = p.size() > 1 && gbFlag(p[1]);
            c.mbDisplayDataMark = p.size() > 2 && gbFlag(p[2]);
            doc.mvConfigurations.push_back(c);
        } else if (key == L"ActiveConfiguration") {
            doc.msActiveConfiguration = value;
        } else if (key == L"Sheet") {
            doc.mvSheets.push_back(value);
        } else if (key == L"ActiveSheet") {
            doc.msActiveSheet = value;
        } else if (key == L"Property") {
            size_t bar = value.find(L'|');
            // Without a bar, substr(0, npos) takes the whole value as the name. Further bars stay
            // in the property's value.
            doc.mvProperties.emplace_back(value.substr(0, bar),
                                          bar == std::wstring::npos ? std::wstring() : value.substr(bar + 1));
        } else if (key == L"Toggle") {
            auto p = gvSplitBar(value);
            if (p.size() != 2 || p[0].empty()) return fail(L"bad toggle");
            // A repeated number overwrites the earlier entry, and text without leading digits
            // lands under number 0.
            doc.mmToggles[_wtoi(p[0].c_str())] = gbFlag(p[1]);
        } else if (key == L"CustomPropertiesUpgraded") {
            doc.mbCustomPropertiesUpgraded = gbFlag(value);
        } else if (key == L"CosmeticThreadsUpgraded") {
            doc.mbCosmeticThreadsUpgraded = gbFlag(value);
        } else if (key == L"BomDataMissing") {
            doc.mbBomDataMissing = gbFlag(value);
        } else if (key == L"LastRebuild") {
            doc.msLastRebuild = value;
        } else if (key == L"Directive") {
            size_t deq = value.find(L'=');
            // For "Directive=open.null=1" the value is "open.null=1", which this second split
            // turns into key "open.null" and value "1".
            doc.mvDirectives.emplace_back(gsTrim(value.substr(0, deq)),
                                          deq == std::wstring::npos ? std::wstring() : value.substr(deq + 1));
        }
        // Unknown keys are kept out of the model but tolerated, so newer files still read.
    }
    // Reached also when the file holds nothing but blank lines.
    if (!header) return fail(L"empty file");
    return true;
}

bool gbReadCadDocument(const std::wstring& path, CadDocument& doc, std::wstring* error)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) {
        if (error) *error = L"cannot open '" + path + L"'";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    return gbParseCadDocument(all.str(), doc, error);
}

std::string gsFormatCadDocument(const CadDocument& doc)
{
    // Comments and unknown keys have no place in the model, so reading a document and writing it
    // back drops them.
    std::wostringstream o;
    o << kHeader << L"\r\n";
    o << L"Type=" << gsTypeName(doc.meType) << L"\r\n";
    for (const auto& h : doc.mvHistory) o << L"Release=" << h << L"\r\n";
    for (const auto& r : doc.mvReferences) o << L"Reference=" << r << L"\r\n";
    // Both marks are written even where the line read had left them out.
    for (const auto& c : doc.mvConfigurations)
        o << L"Configuration=" << c.msName << L'|' << (c.mbRebuildMark ? 1 : 0) << L'|'
          << (c.mbDisplayDataMark ? 1 : 0) << L"\r\n";
    // Left out when empty, which the parser's fresh document stands for anyway.
    if (!doc.msActiveConfiguration.empty()) o << L"ActiveConfiguration=" << doc.msActiveConfiguration << L"\r\n";
    for (const auto& s : doc.mvSheets) o << L"Sheet=" << s << L"\r\n";
    if (!doc.msActiveSheet.empty()) o << L"ActiveSheet=" << doc.msActiveSheet << L"\r\n";
    for (const auto& [n, v] : doc.mvProperties) o << L"Property=" << n << L'|' << v << L"\r\n";
    // The map yields the toggles by rising number, whatever order they were read in.
    for (const auto& [n, v] : doc.mmToggles) o << L"Toggle=" << n << L'|' << (v ? 1 : 0) << L"\r\n";
    o << L"CustomPropertiesUpgraded=" << (doc.mbCustomPropertiesUpgraded ? 1 : 0) << L"\r\n";
    o << L"CosmeticThreadsUpgraded=" << (doc.mbCosmeticThreadsUpgraded ? 1 : 0) << L"\r\n";
    o << L"BomDataMissing=" << (doc.mbBomDataMissing ? 1 : 0) << L"\r\n";
    o << L"LastRebuild=" << doc.msLastRebuild << L"\r\n";
    for (const auto& [k, v] : doc.mvDirectives) o << L"Directive=" << k << L'=' << v << L"\r\n";
    return gsNarrow(o.str(), CP_UTF8);
}

bool gbWriteCadDocument(const std::wstring& path, const CadDocument& doc)
{
    // A read-only document is never replaced (the file system alone may allow
    // a rename over it).
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has the read-only bit set as well, so without the first test a
    // document that does not exist yet would be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string bytes = gsFormatCadDocument(doc);
    // Being in the same folder keeps the file on the same volume, which the rename needs as it
    // does not allow copying.
    std::wstring temp = path + L".~tmp";
    // CREATE_ALWAYS overwrites a temporary file left from an interrupted save, and share mode 0
    // keeps others out while it is written.
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure. The flush comes before the rename, so the content is on
    // disk before it takes the document's name.
    BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
              && written == bytes.size() && ::FlushFileBuffers(h);
    // Kept now, since closing the handle and deleting the temporary file may change the last error
    // that the caller is to see.
    DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (ok && ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // The write had worked, so the error to report is the rename's.
    if (ok) err = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    ::SetLastError(err);
    return false;
}

int giCadReleaseValue(int year)
{
    switch (year) {
    case 2008: return 3800;
    case 2009: return 4100;
    case 2010: return 4400;
    case 2011: return 4700;
    case 2012: return 5000;
    // For example, 2024 gives 6000 + 1000 * 11 = 17000.
    default: return year >= 2013 ? 6000 + 1000 * (year - 2013) : 0;
    }
}

CadDocType geCadDocTypeFromPath(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    size_t slash = path.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder: "C:\v1.2\part" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return CadDocType::None;
    std::wstring ext = path.substr(dot + 1);
    if (gbEqualNoCase(ext, L"vtnprt") || gbEqualNoCase(ext, L"prt")) return CadDocType::Part;
    if (gbEqualNoCase(ext, L"vtnasm") || gbEqualNoCase(ext, L"asm")) return CadDocType::Assembly;
    if (gbEqualNoCase(ext, L"vtndrw") || gbEqualNoCase(ext, L"drw")) return CadDocType::Drawing;
    return CadDocType::None;
}

int giLeadingNumber(const std::wstring& text)
{
    long long v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        v = v * 10 + (c - L'0');
        // Tested after each digit, so v cannot overflow; longer numbers stay at 2147483647.
        if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int>(v);
}

std::wstring gsResolveReference(const std::wstring& docPath, const std::wstring& ref)
{
    bool absolute = (ref.size() > 1 && ref[1] == L':') || (ref.size() > 1 && ref[0] == L'\\' && ref[1] == L'\\');
    if (absolute) return ref;
    size_t slash = docPath.find_last_of(L"\\/");
    // Keeps the trailing separator: "D:\a\b.vtnasm" with "c.vtnprt" gives "D:\a\c.vtnprt". A bare
    // file name has no folder, and the reference then comes back unchanged.
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : docPath.substr(0, slash + 1);
    return folder + ref;
}
