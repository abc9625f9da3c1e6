/*
 * Checks file existence and deletion on real files in a temporary folder, and the texts looked up
 * for Windows error codes.
 */
#include <gtest/gtest.h>
#include "TempFolder.h"
#include "TestFiles.h"
#include "util/FileUtil.h"

TEST(FileUtil, ExistsAndDelete)
{
    TempFolder dir{L"trv-util"};
    // Names outside the ANSI code page and a path longer than MAX_PATH.
    std::wstring greek = dir.File(L"\u03B1\u03B2\u03B3 \u4E2D\u6587.txt");
    std::wstring deep = L"\\\\?\\" + dir.Path();
    // CreateDirectoryW makes one level per call, so each is created in turn. A round adds 41
    // characters, which ends the path between 300 and 340.
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    }
    std::wstring longFile = deep + L"\\file.txt";
    for (const std::wstring& p : {greek, longFile, dir.File(L"plain.txt")}) {
        EXPECT_FALSE(gbFileExists(p));
        EXPECT_FALSE(gbDeleteFile(p));
        gbWriteFileBytes(p, "x");
        EXPECT_TRUE(gbFileExists(p)) << p.size();
        EXPECT_TRUE(gbDeleteFile(p));
        EXPECT_FALSE(gbFileExists(p));
    }
    EXPECT_FALSE(gbFileExists(dir.Path()));  // a folder is not a file
    EXPECT_FALSE(gbDeleteFile(dir.Path()));
    EXPECT_FALSE(gbFileExists(L""));
}

TEST(FileUtil, SystemErrorText)
{
    EXPECT_FALSE(gsGetSystemErrorText(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_NE(gsGetSystemErrorText(ERROR_FILE_NOT_FOUND), gsGetSystemErrorText(ERROR_ACCESS_DENIED));
    // A code for which no message is found must give an empty text.
    EXPECT_EQ(L"", gsGetSystemErrorText(0x2FFFFFFF));
}
