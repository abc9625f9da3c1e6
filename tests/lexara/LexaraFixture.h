/*
 * Base for tests of string lookup: SetUp writes a small string file with well-formed and malformed
 * lines, push counts the default files it adds, and TearDown pops that many before resetting the
 * library, so no test inherits another's state.
 */
#pragma once
#include <windows.h>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include "Lexara.h"
#include "TempFolder.h"

// A string folder with one German file, removed afterwards; the library is
// left with English defaults only.
class LexaraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CreateDirectoryW((folder + L"\\DE").c_str(), nullptr);
        // Binary mode keeps the mixed line ends as written; text mode would turn each \n into
        // \r\n.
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
    }
    void push(const wchar_t* file)
    {
        gvPushDefaultFile(file);
        ++depth;
    }
    TempFolder temp{L"trv-lexara"};
    const std::wstring folder = temp.Path();
    int depth = 0;
};
