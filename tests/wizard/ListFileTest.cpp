/*
 * Checks two things on a real disk folder: the exact bytes ghWriteListFile puts in a file, and the
 * names gbCreateTempListFile picks. The byte cases build a table in memory, write it, read the
 * file back raw and compare it with a byte-order mark plus the expected text in the same encoding.
 * The naming cases prepare a folder with files or directories already in place and look at the
 * path or error text that comes back. Each test works in a TempFolder of its own, apart from the
 * last, which uses the user's temporary folder and removes its file itself.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "ListFile.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

// Copies the wchar_t storage as it lies in memory, two bytes a character with the low byte first
// on Windows, which is the order the FF FE mark announces. No terminating zero is included.
std::string Utf16Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminating zero is counted or written.
std::string Utf8Bytes(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

ListFileContent Table(std::vector<std::wstring> titles, std::vector<std::vector<std::wstring>> rows)
{
    ListFileContent list;
    list.titles = std::move(titles);
    list.rows = rows.size();
    // The lambda holds its own copy of the rows, so the cells stay readable after this function
    // has returned.
    list.cell = [rows](size_t row, size_t column) { return rows[row][column]; };
    return list;
}

struct BytesCase {
    const char* name;
    bool utf16;
    wchar_t separator;
    wchar_t replacement;
    std::vector<std::vector<std::wstring>> rows;
    std::wstring expected;  // the text after the byte-order mark
};

class ListFileBytesTest : public ::testing::TestWithParam<BytesCase> {};

// Titles and cells take the same rules: the separator inside a text becomes
// the replacement, each line break (CR LF, a lone LF or CR) one blank, and
// every row ends with a lone CR.
TEST_P(ListFileBytesTest, WritesTheListAsItShows)
{
    const BytesCase& k = GetParam();
    TempFolder folder(L"listfile");
    const std::wstring path = folder.File(L"list.txt");
    const std::wstring sep(1, k.separator);
    // The first title contains the separator, so the header is put to the same replacement as the
    // cells: "File;name" must come out as "File:name".
    ListFileContent list = Table({L"File" + sep + L"name", L"Found In", L"Referenced File"}, k.rows);
    ASSERT_EQ(S_OK, ghWriteListFile(path, list, k.separator, k.replacement, k.utf16));
    std::string bytes;
    ASSERT_TRUE(gbReadFileBytes(path, bytes));
    const std::string expected = k.utf16 ? std::string("\xFF\xFE", 2) + Utf16Bytes(k.expected)
                                         : std::string("\xEF\xBB\xBF") + Utf8Bytes(k.expected);
    EXPECT_EQ(bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFileBytesTest,
    ::testing::Values(
        BytesCase{"Utf16Semicolon", true, L';', L':',
                  {{L"a;b.vtnasm", L"C:\\Vault\\Top", L"p1.vtnprt"},
                   {L"two\r\nlines.vtndrw", L"C:\\Vault\\A;B", L"lone\rcr\nlf.vtnprt"}},
                  L"File:name;Found In;Referenced File\r"
                  L"a:b.vtnasm;C:\\Vault\\Top;p1.vtnprt\r"
                  L"two lines.vtndrw;C:\\Vault\\A:B;lone cr lf.vtnprt\r"},
        BytesCase{"Utf8Tab", false, L'\t', L' ',
                  {{L"D\u00fcse\tneu.vtnprt", L"C:\\Vault\\\u00c4", L"x\r\n\r\ny"}},
                  L"File name\tFound In\tReferenced File\r"
                  L"D\u00fcse neu.vtnprt\tC:\\Vault\\\u00c4\tx  y\r"},
        // A comma separator is replaced like any other: the list is not quoted.
        BytesCase{"CommaNotQuoted", true, L',', L':',
                  {{L"a,\"b\"", L"", L"c"}},
                  L"File:name,Found In,Referenced File\ra:\"b\",,c\r"},
        BytesCase{"HeaderOnly", true, L';', L':', {}, L"File:name;Found In;Referenced File\r"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

TEST(ListFileTest, AFileThatCannotBeOpenedIsReportedAndLeavesNothing)
{
    TempFolder folder(L"listfile");
    const std::wstring path = folder.File(L"missing\\list.txt");
    // The folder "missing" is never created, so the file can't be opened. The empty listing
    // afterwards shows that neither the file nor its folder was made.
    EXPECT_EQ(static_cast<HRESULT>(0x8004020B), ghWriteListFile(path, Table({L"A"}, {{L"x"}}), L';', L':', true));
    EXPECT_TRUE(folder.Names().empty());
}

TEST(ListFileTest, TemporaryNamesAreTakenInOrderAndNeverShared)
{
    TempFolder folder(L"listname");
    std::wstring path, error;
    ASSERT_TRUE(gbCreateTempListFile(path, error, folder.Path()));
    EXPECT_EQ(path, folder.File(L"tmp.txt"));
    // The first name is now taken by an empty file.
    std::string bytes;
    ASSERT_TRUE(gbReadFileBytes(path, bytes));
    EXPECT_TRUE(bytes.empty());

    // A folder that carries the next name is passed by too.
    ASSERT_TRUE(::CreateDirectoryW(folder.File(L"tmp2.txt").c_str(), nullptr));
    // The trailing backslash must not double up in the result: the path still equals the one the
    // folder object builds.
    ASSERT_TRUE(gbCreateTempListFile(path, error, folder.Path() + L"\\"));
    EXPECT_EQ(path, folder.File(L"tmp3.txt"));

    // A freed name is taken again.
    ASSERT_TRUE(::DeleteFileW(folder.File(L"tmp.txt").c_str()));
    ASSERT_TRUE(gbCreateTempListFile(path, error, folder.Path()));
    EXPECT_EQ(path, folder.File(L"tmp.txt"));
}

TEST(ListFileTest, NoFreeNameIsReportedWithTheLastNameTried)
{
    TempFolder folder(L"listfull");
    // The series is tmp.txt, tmp2.txt and so on to tmp999.txt; there is no tmp1.txt.
    for (int n = 1; n <= 999; ++n) {
        const std::wstring name = n == 1 ? L"tmp.txt" : L"tmp" + std::to_wstring(n) + L".txt";
        // CREATE_NEW fails on an existing name, so each pass proves that it took a fresh one.
        HANDLE file = ::CreateFileW(folder.File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << n;
        ::CloseHandle(file);
    }
    std::wstring path = L"unchanged", error;
    EXPECT_FALSE(gbCreateTempListFile(path, error, folder.Path()));
    EXPECT_EQ(path, L"unchanged");
    EXPECT_EQ(error, L"Error generating temporary file:\n" + folder.File(L"tmp999.txt"));
}

TEST(ListFileTest, TheDefaultFolderIsTheUsersTemporaryFolder)
{
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    std::wstring path, error;
    ASSERT_TRUE(gbCreateTempListFile(path, error));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. GetTempPathW ends its result with a backslash; finding no further one means the file
    // lies directly in that folder.
    EXPECT_EQ(path.rfind(temp, 0), 0u) << path;
    EXPECT_EQ(path.find(L'\\', wcslen(temp)), std::wstring::npos) << path;
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

}  // namespace
