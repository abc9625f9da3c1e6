#pragma once
#include <windows.h>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include "Lexara.h"

// A string folder with one German file, removed afterwards; the library is
// left with English defaults only.
class LexaraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        folder = std::wstring(base) + L"trv-lexara-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(folder.c_str(), nullptr);
        ::CreateDirectoryW((folder + L"\\DE").c_str(), nullptr);
        std::ofstream out((folder + L"\\DE\\Traviso.txt").c_str(), std::ios::binary);
        out << "TS||59=Protokolldatei '%s' nicht angelegt\r\n"
               "TS|PreviewView|59=Vorschau\r\n"
               "Traviso||12324=Weiter >\n"
               "a line without the separators\r\n";
    }
    void TearDown() override
    {
        while (depth-- > 0)
            gvPopDefaultFile();
        gvSetStringFolder(L"");
        gvInitStrDll(L"", L"", L"GB", L"", L"");
        ::DeleteFileW((folder + L"\\DE\\Traviso.txt").c_str());
        ::RemoveDirectoryW((folder + L"\\DE").c_str());
        ::RemoveDirectoryW(folder.c_str());
    }
    void push(const wchar_t* file)
    {
        gvPushDefaultFile(file);
        ++depth;
    }
    std::wstring folder;
    int depth = 0;
};
