/*
 * Wraps Win32 file calls so that failures come back as return values. The two existence tests use
 * the same attribute query and differ in the directory bit; deletion relies on the file test, and
 * the whole-file reader collects chunks under a size limit.
 */
#include "FileUtil.h"
#include "UniqueHandle.h"

bool gbFileExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool gbFolderExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool gbDeleteFile(const std::wstring& path)
{
    return gbFileExists(path) && ::DeleteFileW(path.c_str()) != FALSE;
}

std::wstring gsGetSystemErrorText(DWORD code)
{
    wchar_t* buf = nullptr;
    // The system allocates the buffer, hence LocalFree below; inserts such as %1 stay as text
    // because no arguments are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf)
        ::LocalFree(buf);
    return text;
}

bool gbReadWholeFile(const std::wstring& path, std::string& bytes, DWORD& error, unsigned long long maxBytes)
{
    bytes.clear();
    error = ERROR_SUCCESS;
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        error = ::GetLastError();
        return false;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.Get(), &size) && static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    // Reserving only saves reallocations; a file of 2 GB or more just grows through append.
    if (size.QuadPart > 0 && size.QuadPart < (1ll << 31))
        bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buf[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buf, sizeof buf, &got, nullptr)) {
            error = ::GetLastError();
            return false;
        }
        if (got == 0)
            return true;
        // With maxBytes 100000, a first chunk of 65536 fits, but a second full one would make
        // 131072 and is refused.
        if (bytes.size() + got > maxBytes) {
            // The file grew while it was read.
            bytes.clear();
            error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        bytes.append(buf, got);
    }
}
