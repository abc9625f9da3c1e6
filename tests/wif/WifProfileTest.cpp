// The load's one-pass key reader answers as the platform's profile functions do.
#include "WifTestSupport.h"
#include "wif/WifProfile.h"
#include "wif/WorkInstructionFile.h"

// The same bytes go to the reader in memory and to a file for the platform's functions, and each
// key is asked of both. No expected values are written down: the platform's answer is the rule,
// even for odd input such as a half-open quote, a repeated key or a section that appears twice.
TEST(WifProfile, AgreesWithTheProfileFunctions)
{
    TempFolder dir;
    const std::string text =
        "\r\r\n[General]\r\r\n"
        "Version=2026\r\r\n"
        "  Vault name  =  Main Vault  \r\r\n"
        "COMMENT=\"quoted comment\"\r\r\n"
        "Single='x'\r\r\n"
        "Half=\"open\r\r\n"
        "Empty=\r\r\n"
        "NoValue\r\r\n"
        "Twice=first\r\r\n"
        "Twice=second\r\r\n"
        "Flag=2\r\r\n"
        "Negative=-7\r\r\n"
        "Lead=12abc\r\r\n"
        "Text=abc\r\r\n"
        "Spaced = 1 \r\r\n"
        "Display data mark to all configurations for all assemblies=1\r\r\n"
        "Path=C:\\a b\\c=d\r\r\n"
        "\r\r\n[ progress ]\r\r\n"
        "Exit code=3\r\r\n"
        "\r\r\n[Users]\r\r\n5\r\r\n\r\r\n[End Users]\r\r\n"
        "\r\r\n[Files]\r\r\n1 2 3 0=1\r\r\n\r\r\n[End_Files]\r\r\n"
        "\r\r\n[General]\r\r\nLater=1\r\r\n";
    const std::wstring path = dir.File(L"profile.wrkins");
    WriteBytes(path, text);
    const WifProfile profile(text);

    // Differences in case and blanks are asked for on purpose: "general" against "[General]", and
    // the long key once with a double blank the file does not have.
    const struct {
        const wchar_t* section;
        const wchar_t* key;
    } keys[] = {
        {L"General", L"Version"},   {L"General", L"Vault name"}, {L"general", L"comment"}, {L"General", L"Single"},
        {L"General", L"Half"},      {L"General", L"Empty"},      {L"General", L"NoValue"}, {L"General", L"Twice"},
        {L"General", L"Flag"},      {L"General", L"Negative"},   {L"General", L"Lead"},    {L"General", L"Text"},
        {L"General", L"Spaced"},    {L"General", L"Missing"},    {L"Progress", L"Exit code"},
        {L"General", L"Display data mark to all configurations  for all assemblies"},
        {L"General", L"Display data mark to all configurations for all assemblies"},
        {L"General", L"Path"},      {L"Nowhere", L"Version"},
    };
    for (const auto& k : keys) {
        // The default text occurs nowhere in the file, so a missing key cannot be confused with a
        // value that was found.
        EXPECT_EQ(profile.msGetString(k.section, k.key, L"<default>"),
                  WorkInstructionFile::msGetProfileString(k.section, k.key, path, L"<default>"))
            << k.key;
        // Two defaults tell a real 0 from a default of 0: if one side answers 0 for "abc" and the
        // other gives the default, only the run with -1 shows it.
        for (int def : {-1, 0}) {
            EXPECT_EQ(profile.miGetInt(k.section, k.key, def),
                      WorkInstructionFile::miGetProfileInt(k.section, k.key, path, def))
                << k.key << " default " << def;
        }
    }
}
