// Single keys of a work instruction file through the profile-string functions.
#include "WorkInstructionFile.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include <vector>

// Reads and writes single values of a work instruction file through the Windows profile functions,
// going back to the file on each call and keeping nothing in memory. The named getters only fix
// section, key and default and leave the reading to miGetProfileInt and msGetProfileString. A
// missing file or key therefore looks the same as a stored 0 or an empty text. mvSetExitCode
// writes the key that miGetExitCode reads, and miListFiles relies on it to leave out files with
// code 1.
int WorkInstructionFile::miGetProfileInt(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                                         int defaultValue)
{
    return static_cast<int>(::GetPrivateProfileIntW(section, key, defaultValue, path.c_str()));
}

std::wstring WorkInstructionFile::msGetProfileString(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                                                     const wchar_t* defaultValue)
{
    // The buffer grows until the value fits, so long texts are not cut.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = ::GetPrivateProfileStringW(section, key, defaultValue, buf.data(), static_cast<DWORD>(buf.size()),
                                             path.c_str());
        // A cut value returns the buffer size less 1, so 259 in the first 260 characters means
        // trying again with 1040. Growth ends at 1064960 characters, the first size past the
        // limit; a longer value is cut there.
        if (n + 1 < buf.size() || buf.size() >= (1u << 20))
            return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

int WorkInstructionFile::miGetExitCode(const std::wstring& path)
{
    // The default 0 keeps a file without an exit code in the available list.
    return miGetProfileInt(L"Progress", L"Exit code", path, 0);
}

int WorkInstructionFile::miGetBatchCount(const std::wstring& path)
{
    return miGetProfileInt(L"Progress", L"Batch Number", path, 0);
}

int WorkInstructionFile::miGetFileCount(const std::wstring& path)
{
    return miGetProfileInt(L"Progress", L"File Number", path, 0);
}

int WorkInstructionFile::miGetLastBatch(const std::wstring& path)
{
    return miGetProfileInt(L"Progress", L"Last batch", path, 0);
}

int WorkInstructionFile::miGetLastFile(const std::wstring& path)
{
    return miGetProfileInt(L"Progress", L"Last file", path, 0);
}

std::wstring WorkInstructionFile::msGetComment(const std::wstring& path)
{
    return msGetProfileString(L"General", L"Comment", path, L"");
}

std::wstring WorkInstructionFile::msGetLastWorkstation(const std::wstring& path)
{
    return msGetProfileString(L"Progress", L"Last workstation", path, L"");
}

void WorkInstructionFile::mvSetExitCode(const std::wstring& path, int code)
{
    // The profile functions would create a stub file for a missing one.
    if (!gbFileExists(path))
        return;
    ::WritePrivateProfileStringW(L"Progress", L"Exit code", gsFormat(L"%d", code).c_str(), path.c_str());
}
