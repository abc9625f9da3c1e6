/*
 * Makes a uniquely named folder on construction and removes its tree on destruction.
 * CreateDirectoryW itself decides whether a name is free, so no other process can slip in between
 * a check and the creation.
 */
#include "TempFolder.h"
#include <windows.h>
#include <atomic>
#include "TestFiles.h"

TempFolder::TempFolder(const std::wstring& prefix)
{
    // Shared by all objects of the process; atomic, so threads draw different numbers.
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    std::wstring stem(base, n);
    while (!stem.empty() && stem.back() == L'\\')
        stem.pop_back();
    stem += L"\\" + prefix + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    // Process ids repeat: a folder an earlier process left behind is not taken.
    do
        m_path = stem + std::to_wstring(++counter);
    while (!::CreateDirectoryW(m_path.c_str(), nullptr) && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

TempFolder::~TempFolder() { gvRemoveTree(L"\\\\?\\" + m_path); }

std::vector<std::wstring> TempFolder::Names() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((m_path + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (data.cFileName[0] != L'.')
            names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}
