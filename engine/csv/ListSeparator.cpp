#include "ListSeparator.h"
#include <vector>

namespace {

bool ReadString(HKEY root, const std::wstring& subkey, const wchar_t* name, std::wstring& value)
{
    DWORD size = 0;
    if (::RegGetValueW(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // size is in bytes: 8 bytes give 4 characters, plus one zero as a spare terminator.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return false;
    value.assign(buffer.data());
    return true;
}

const wchar_t kSwedishCsvClass[] = L"Microsoft Office Excel-fil med kommaavgr\u00e4nsade v\u00e4rden";

}  // namespace

void gvGetListSeparator(wchar_t& separator, wchar_t& replacement)
{
    gvGetListSeparator(separator, replacement, ListSeparatorSource());
}

void gvGetListSeparator(wchar_t& separator, wchar_t& replacement, const ListSeparatorSource& source)
{
    std::wstring list;
    if (ReadString(source.userRoot, source.internationalKey, L"sList", list) && !list.empty()) {
        // Only the first character counts, so a longer sList is cut to one.
        separator = list[0];
        replacement = separator == L':' ? L';' : L':';
        return;
    }
    std::wstring csvClass, classText;
    // The default value of .CSV names a second key, whose own default value is the text compared.
    if (ReadString(source.classesRoot, L".CSV", nullptr, csvClass) && !csvClass.empty() &&
        ReadString(source.classesRoot, csvClass, nullptr, classText) && classText == kSwedishCsvClass) {
        separator = L'\t';
        replacement = L' ';
        return;
    }
    separator = L';';
    replacement = L':';
}

wchar_t gcDistinctReplacement(wchar_t separator, wchar_t replacement) noexcept
{
    if (replacement != separator)
        return replacement;
    // With a colon for both, the loop passes over the colon and returns the semicolon.
    for (wchar_t c : {L':', L';', L' ', L'_'})
        if (c != separator)
            return c;
    return L' ';
}
