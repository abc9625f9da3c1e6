/*
 * Checks how a list separator and its replacement are chosen, and what the plain CSV writer then
 * puts into its file. Source stores a regional setting and a ".CSV" file class in test keys; the
 * rule tries the setting first, then the class text, and falls back to ";". A writer gets that
 * source before mvOpen, then takes fields and row ends, and must be closed for its file to remain.
 * The tests compare whole files byte by byte, and also cover sharing and the kinds of exception.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include "CsvTestKeys.h"
#include "TempVaultDb.h"
#include "csv/CsvFileWriter.h"
#include "csv/ListSeparator.h"

namespace {

// This class text selects the tab. The accents matter: the same words spelled with plain letters
// fall through to ";" in the table below.
const wchar_t kSwedishClass[] = L"Microsoft Office Excel-fil med kommaavgr\u00e4nsade v\u00e4rden";

// A rule source whose regional list separator is list (none when null) and
// whose ".CSV" class has the text classText (none when null).
struct Source {
    // Declared first because classes is opened through it. source only borrows the handle held by
    // classes, so a Source has to live as long as its source is in use.
    TestKey key;
    UniqueHKey classes = key.Open(L"Classes");
    ListSeparatorSource source;

    Source(const wchar_t* list, const wchar_t* classText)
    {
        source.userRoot = HKEY_CURRENT_USER;
        source.internationalKey = key.Sub(L"International");
        source.classesRoot = classes.Get();
        // Null leaves the value out altogether, while an empty string stores an empty value; the
        // table below tries both.
        if (list)
            key.SetString(L"International", L"sList", list);
        if (classText) {
            // Two steps lead to the text, both through default values: ".CSV" names the class
            // TestCsvFile, and that class's key holds classText.
            key.SetString(L"Classes\\.CSV", nullptr, L"TestCsvFile");
            key.SetString(L"Classes\\TestCsvFile", nullptr, classText);
        }
    }
};

TEST(ListSeparatorTest, RegionalSettingThenFileClassThenDefault)
{
    struct Case { const wchar_t* list; const wchar_t* classText; wchar_t separator, replacement; };
    // Only the first character of the setting counts, so "|x" gives "|". The replacement is ":"
    // unless the separator is ":" itself, which takes ";", or a tab, which takes a space.
    const Case cases[] = {
        {L";", nullptr, L';', L':'},
        {L",", kSwedishClass, L',', L':'},   // the regional setting comes first
        {L":", nullptr, L':', L';'},
        {L"|x", nullptr, L'|', L':'},
        {L"", kSwedishClass, L'\t', L' '},   // an empty setting counts as none
        {nullptr, kSwedishClass, L'\t', L' '},
        {nullptr, L"Microsoft Office Excel-fil med kommaavgransade varden", L';', L':'},
        {nullptr, nullptr, L';', L':'},
    };
    for (const Case& k : cases) {
        Source s(k.list, k.classText);
        // Zero is not expected by any case, so an output left unwritten shows up as a failure.
        wchar_t separator = 0, replacement = 0;
        gvGetListSeparator(separator, replacement, s.source);
        EXPECT_EQ(separator, k.separator) << (k.list ? k.list : L"(none)");
        EXPECT_EQ(replacement, k.replacement) << (k.list ? k.list : L"(none)");
    }
}

TEST(ListSeparatorTest, ReplacementNeverEqualsTheSeparator)
{
    // The first argument is the separator, the second the wanted replacement, which is kept when
    // it differs. When both are equal the result is ":", or ";" if the separator is ":".
    EXPECT_EQ(gcDistinctReplacement(L';', L':'), L':');
    EXPECT_EQ(gcDistinctReplacement(L';', L';'), L':');
    EXPECT_EQ(gcDistinctReplacement(L':', L':'), L';');
}

class CsvFileWriterTest : public ::testing::Test {
protected:
    std::wstring File(const wchar_t* name) const { return m_dir.Path() + L"\\" + name; }
    TempFolder m_dir;
};

TEST_F(CsvFileWriterTest, FieldsAreCleanedForTheirSeparator)
{
    struct Case { const wchar_t* list; const wchar_t* classText; std::wstring value, written; };
    // A separator inside a value is swapped for the replacement and line breaks are dropped, not
    // turned into spaces. A comma is handled differently: the value is put in quotes and its inner
    // quotes are doubled, so the comma survives. Quotes in a value without a comma are left alone.
    const Case cases[] = {
        {L";", nullptr, L"a;b", L"a:b"},
        {L";", nullptr, L"line 1\r\nline 2", L"line 1line 2"},
        {L";", nullptr, L"a\nb\rc\r\n", L"abc"},
        {L":", nullptr, L"C:\\Vault", L"C;\\Vault"},
        {L",", nullptr, L"Bolt, \"M8\"", L"\"Bolt, \"\"M8\"\"\""},
        {L",", nullptr, L"no comma \"here\"", L"no comma \"here\""},
        {nullptr, kSwedishClass, L"tab\there", L"tab here"},
        {L";", nullptr, L"", L""},
    };
    for (const Case& k : cases) {
        Source s(k.list, k.classText);
        std::wstring path = File(L"fields.csv");
        {
            CsvFileWriter w;
            w.mvSetListSeparatorSource(s.source);
            w.mvOpen(path, true);
            w.mvWriteField(L"first");
            w.mvWriteField(k.value);
            w.mvWriteRowEnd();
            w.mvClose();
        }
        // Holds for the cases above, where a class text comes only without a regional setting and
        // then means a tab.
        wchar_t sep = k.classText ? L'\t' : k.list[0];
        std::wstring expected = std::wstring(L"\xFEFF") + L"first" + sep + k.written + L"\r";
        EXPECT_EQ(gsReadFileBytes(path), gsUtf16Bytes(expected)) << k.value.c_str();
    }
}

TEST_F(CsvFileWriterTest, Utf8VariantAndRowEnds)
{
    Source s(L";", nullptr);
    std::wstring path = File(L"utf8.csv");
    {
        CsvFileWriter w;
        w.mvSetListSeparatorSource(s.source);
        // false selects UTF-8 with its three-byte mark, true the UTF-16 used by the other tests.
        w.mvOpen(path, false);
        w.mvWriteField(L"F\u00e4ste");
        w.mvWriteField(L"2");
        w.mvWriteRowEnd();
        w.mvWriteField(L"x");
        w.mvWriteRowEnd();
        w.mvClose();
    }
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the F of the first field is one. The second row has a single field and is not
    // padded to the length of the first.
    EXPECT_EQ(gsReadFileBytes(path), std::string("\xEF\xBB\xBF" "F\xC3\xA4ste;2\rx\r"));
}

TEST_F(CsvFileWriterTest, OpenFileIsNotSharedAndIsDeletedUnlessClosed)
{
    Source s(L";", nullptr);
    std::wstring unfinished = File(L"unfinished.csv");
    std::wstring closed = File(L"closed.csv");
    {
        CsvFileWriter w;
        w.mvSetListSeparatorSource(s.source);
        w.mvOpen(unfinished, true);
        w.mvWriteField(L"x");
        // Asks only to read and shares both reading and writing, so the refusal must come from the
        // way the writer holds the file.
        HANDLE other = ::CreateFileW(unfinished.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE)
            ::CloseHandle(other);
    }
    EXPECT_EQ(::GetFileAttributesW(unfinished.c_str()), INVALID_FILE_ATTRIBUTES);
    {
        CsvFileWriter w;
        w.mvSetListSeparatorSource(s.source);
        w.mvOpen(closed, true);
        w.mvWriteField(L"x");
        w.mvWriteRowEnd();
        w.mvClose();
        EXPECT_FALSE(w.mbIsOpen());
    }
    EXPECT_NE(::GetFileAttributesW(closed.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CsvFileWriterTest, FailuresRaiseTheirKind)
{
    Source s(L";", nullptr);
    CsvFileWriter w;
    w.mvSetListSeparatorSource(s.source);
    std::wstring missing = File(L"no such folder\\log.csv");
    try {
        w.mvOpen(missing, true);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const CsvFileWriter::Exception& e) {
        EXPECT_EQ(e.miKind, CsvFileWriter::Exception::kOpen);
        EXPECT_EQ(e.miErrno, ENOENT);
        EXPECT_EQ(e.msPath, missing);
        EXPECT_EQ(e.mhGetHResult(), static_cast<HRESULT>(0x8004020B));
    }
    // The failed mvOpen left the writer without a file; a field written now must raise kWrite and
    // not be silently lost.
    try {
        w.mvWriteField(L"x");
        ADD_FAILURE() << "wrote without a file";
    } catch (const CsvFileWriter::Exception& e) {
        EXPECT_EQ(e.miKind, CsvFileWriter::Exception::kWrite);
        EXPECT_EQ(e.mhGetHResult(), static_cast<HRESULT>(0x80040228));
    }
    // A failed close gives the same HRESULT as a failed write, so only miKind tells them apart; a
    // failed open has a code of its own.
    EXPECT_EQ(CsvFileWriter::Exception(0, CsvFileWriter::Exception::kClose, L"").mhGetHResult(),
              static_cast<HRESULT>(0x80040228));
}

}  // namespace
