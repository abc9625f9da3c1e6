/*
 * Gives a test a folder of its own and raw byte access to files. The constructor builds the path
 * from the process id and a counter and creates the folder; the destructor removes the tree, so
 * the object has to outlive the work done in it. The static helpers take full paths, such as those
 * file() returns, and need no object.
 */
#pragma once
// A fresh folder below the temporary folder, removed with its files at the end.
#include <windows.h>
#include <string>
#include <vector>
#include "TestFiles.h"

class TempDir {
public:
    TempDir()
    {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // One counter serves the whole process: in process 812 the first two objects get
        // trv-util-812-1 and trv-util-812-2.
        static int counter = 0;
        m_path = std::wstring(base) + L"trv-util-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
                 + std::to_wstring(++counter);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempDir() { gvRemoveTree(L"\\\\?\\" + m_path); }
    const std::wstring& path() const { return m_path; }
    std::wstring file(const std::wstring& name) const { return m_path + L"\\" + name; }

    static std::string readBytes(const std::wstring& path)
    {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        // A file that can't be opened gives the same empty result as an empty file.
        if (h == INVALID_HANDLE_VALUE)
            return {};
        std::string data;
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n)
            data.append(buf, n);
        ::CloseHandle(h);
        return data;
    }
    static void writeBytes(const std::wstring& path, const std::string& data)
    {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
        ::CloseHandle(h);
    }

private:
    std::wstring m_path;
};
