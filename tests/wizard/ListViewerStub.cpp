// A program the tests associate with a file type of their own: started by the
// shell with a file's path, it reads the file, notes what it was given in
// "<path>.seen" and runs until "<path>.quit" appears (at most a minute); the
// last thing it does is to write "<path>.done".
#include <windows.h>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring path = argv[1];
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    char bytes[256];
    DWORD read = 0;
    ::ReadFile(file, bytes, sizeof(bytes), &read, nullptr);
    ::CloseHandle(file);

    // Written under another name first: the note appears whole, never half written.
    const std::wstring seen = path + L".seen";
    const std::wstring writing = seen + L".part";
    HANDLE note = ::CreateFileW(writing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (note == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    ::WriteFile(note, path.data(), static_cast<DWORD>(path.size() * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(note);
    if (!::MoveFileExW(writing.c_str(), seen.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 5;

    const std::wstring quit = path + L".quit";
    for (int i = 0; i < 3000 && ::GetFileAttributesW(quit.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(20);
    HANDLE done = ::CreateFileW((path + L".done").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (done != INVALID_HANDLE_VALUE)
        ::CloseHandle(done);
    return 0;
}
