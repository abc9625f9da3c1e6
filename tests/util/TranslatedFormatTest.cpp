// Translated texts used as formats: a translation whose conversions differ
// from the English text's gives way to the English text.
#include <gtest/gtest.h>
#include <fstream>
#include "Lexara.h"
#include "TempFolder.h"
#include "util/LogFile.h"
#include "util/TranslatedFormat.h"

namespace {

TEST(CheckedFormat, ConversionsMustMatchInNumberOrderAndKind)
{
    const struct {
        const wchar_t* english;
        const wchar_t* translated;
        bool kept;
    } cases[] = {
        {L"Batch %d of %d", L"Stapel %d von %d", true},
        {L"Batch %d of %d", L"Stapel %5d von %-3i", true},            // flags and widths do not matter
        {L"%s failed with error code 0x%08X.", L"%s: Fehler 0x%X.", true},
        {L"DocID: %ld <Batch no: %ld>", L"Dok %d <Stapel %u>", true},  // long is 32 bits here
        {L"Progress %d%%", L"Fortschritt %d %%", true},
        {L"TV_%I64X", L"TV_%llx", true},
        {L"No placeholder", L"Kein Platzhalter", true},
        {L"No placeholder", L"100%% sicher", true},
        {L"%*d files", L"%*d Dateien", true},
        {L"Batch %d of %d", L"Stapel %d", false},                      // one too few
        {L"Batch %d", L"Stapel %d von %d", false},                     // one too many
        {L"File '%s' version %d", L"Version %d der Datei '%s'", false},  // order swapped
        {L"File '%s'", L"Datei %d", false},                            // kind
        {L"File %d", L"Datei %I64d", false},                           // size
        {L"File '%s'", L"Datei '%S'", false},                          // narrow text
        {L"Value %d", L"Wert %f", false},
        {L"No placeholder", L"Kein %s Platzhalter", false},
        {L"No placeholder", L"50 % sicher", false},                    // "% s" is a conversion
        {L"Count %d", L"Anzahl %n%d", false},                          // writes through an argument
        {L"Count %d", L"Anzahl %1$d", false},                          // positional
        {L"Count %d", L"Anzahl %d %", false},                          // cut conversion
        {L"Count %d", L"Anzahl %y", false},
        {L"%*d files", L"%d Dateien", false},
    };
    for (const auto& c : cases) {
        const std::wstring expected = c.kept ? c.translated : c.english;
        EXPECT_EQ(gsCheckedFormat(c.translated, c.english), expected) << c.english << " / " << c.translated;
    }
    EXPECT_EQ(gsCheckedFormat(L"", L"Batch %d"), L"Batch %d") << "no translation";
    EXPECT_EQ(gsCheckedFormat(L"x", nullptr), L"x");
}

// A string file whose texts carry wrong or extra placeholders.
class TranslatedFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CreateDirectoryW(dir.File(L"DE").c_str(), nullptr);
        std::ofstream out(dir.File(L"DE\\Traviso.txt").c_str(), std::ios::binary);
        out << "TS||59=Protokolldatei %d nicht angelegt. %s %s %s\r\n"
               "TS||183=Interner Stapel %d: \r\n"
               "TS||431=Fortschritt: %s\r\n";
        out.close();
        gvInitStrDll(L"", L"", L"DE", L"", L"Traviso");
        gvSetStringFolder(dir.Path());
        gvPushDefaultFile(L"Traviso");
    }
    void TearDown() override
    {
        gvPopDefaultFile();
        gvSetStringFolder(L"");
        gvInitStrDll(L"", L"", L"GB", L"", L"");
        gvClearContents();
        LogFile::mvSetAskHook(nullptr);
    }
    TempFolder dir{L"trv-util"};
};

TEST_F(TranslatedFormatTest, FromTheStringFile)
{
    EXPECT_EQ(gsTranslatedFormat(183, L"Internal batch %d: "), L"Interner Stapel %d: ");
    EXPECT_EQ(gsTranslatedFormat(431, L"Overall progress: Batch: %d/%d File: %d/%d"),
              L"Overall progress: Batch: %d/%d File: %d/%d");
    EXPECT_EQ(gsTranslatedFormat(432, L"Missing %s"), L"Missing %s") << "no text in the file";
    EXPECT_EQ(gsTranslatedFormat(183, L"Internal batch %d: ", L"Other"), L"Internal batch %d: ") << "other section";
}

// The log's creation question is formatted from text 59: the translation with
// a number in place of the path and extra texts gives way to the English text.
TEST_F(TranslatedFormatTest, LogCreationQuestionFallsBackToEnglish)
{
    std::wstring asked;
    LogFile::mvSetAskHook([&](const std::wstring& question) {
        asked = question;
        return true;
    });
    const std::wstring path = dir.File(L"missing\\run.log");
    LogFile log(path, nullptr, false);
    EXPECT_TRUE(log.mbOpen());
    EXPECT_EQ(asked.rfind(L"Failed to create the log file '" + path + L"'. Do you want to continue without a log?\n\n", 0),
              0u)
        << asked;
}

}  // namespace
