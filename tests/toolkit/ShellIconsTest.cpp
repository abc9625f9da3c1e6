/*
 * Looks up icons for files whose type or name steers the lookup to one particular source, then
 * tells the source from the icon's colour, the result code and the flags. The fixture sets up COM,
 * the registered types and a folder for each test, and Run turns one lookup into a value that owns
 * its icons. The handler DLL supplies the colours: positions 0 to 3 are red, green, blue and
 * yellow, with the resource ids 1, 2, 3 and 7. The last test calls the parsing and extraction
 * functions directly, without the fixture.
 */
#include <gtest/gtest.h>
#include "ComPtr.h"
#include "IconTestSupport.h"
#include "ShellIcons.h"
#include "UniqueGdi.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0);

class ShellIconsTest : public ::testing::Test {
protected:
    // The start values differ from what the tests expect of flags and results, so a field that the
    // lookup leaves unwritten shows up as -1, or as true where false is expected.
    struct Lookup {
        int result = -1;
        UniqueHIcon small, large;
        int flags = -1;
        std::wstring typeName;
        bool fromRegistry = true;
    };
    Lookup Run(const std::wstring& path)
    {
        Lookup r;
        // The lookup writes plain handles; they move into the owners in r at once, so a failed
        // check later leaks no icon.
        HICON small = nullptr, large = nullptr;
        r.result = m_shell.miLookUpShellIcon(path, &small, &large, &r.flags, &r.typeName, &r.fromRegistry);
        r.small.Reset(small);
        r.large.Reset(large);
        return r;
    }

    // The order matters: COM is initialised first and ends last, and the types are registered
    // before the lookup object exists and removed after it is gone.
    ComInit m_com;
    TestFileTypes m_types;
    TestFolder m_folder;
    ShellIconLookup m_shell;
};

TEST_F(ShellIconsTest, PathsWithoutExtensionHaveNoIcon)
{
    // In the second path the only dot belongs to the folder, so a search for the last dot alone
    // would take "d\README" for the extension.
    for (const wchar_t* path : {L"C:\\vault\\README", L"C:\\vault.d\\README"}) {
        Lookup r = Run(path);
        EXPECT_EQ(r.result, kShellIconNone) << path;
        EXPECT_TRUE(r.typeName.empty()) << path;
        EXPECT_FALSE(r.small);
        EXPECT_FALSE(r.large);
    }
}

TEST_F(ShellIconsTest, RegisteredTypeGivesItsDefaultIconAndDescription)
{
    Lookup r = Run(m_folder.File(L"a.trvtype"));
    EXPECT_EQ(r.result, kShellIconOfType);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.typeName, L"Traviso Test Document");
    EXPECT_TRUE(r.fromRegistry);
    EXPECT_TRUE(gbNear(gnIconCentre(r.large.Get(), 32), kGreen));
    EXPECT_TRUE(gbNear(gnIconCentre(r.small.Get(), 16), kGreen));
}

TEST_F(ShellIconsTest, UnregisteredTypeIsNamedFromItsExtensionAndGetsTheShellsIcon)
{
    Lookup r = Run(m_folder.File(L"report.trvnone"));
    EXPECT_EQ(r.typeName, L"TRVNONE File");
    EXPECT_FALSE(r.fromRegistry);
    EXPECT_EQ(r.result, kShellIconOfFile);  // both icons from the empty temporary file
    EXPECT_TRUE(r.small);
    EXPECT_TRUE(r.large);
    // An empty extension gives the bare word, without a leading space.
    EXPECT_EQ(gsDefaultTypeName(L""), L"File");
    EXPECT_EQ(gsDefaultTypeName(L"pdf"), L"PDF File");
}

TEST_F(ShellIconsTest, TemporaryFileIsMadeOnlyForPlainExtensions)
{
    HICON large = nullptr, small = nullptr;
    gvGetIconsFromTempFile(L"trvnone", &large, &small);
    UniqueHIcon l(large), s(small);
    EXPECT_TRUE(l && s);
    // These could lead out of the temporary folder or name a stream, or are empty. Both variables
    // still hold the handles that l and s own, so the null checks prove that the function clears
    // its outputs even when it makes no file.
    for (const wchar_t* ext : {L"x\\..\\..\\evil", L"x/../../evil", L"x:stream", L""}) {
        gvGetIconsFromTempFile(ext, &large, &small);
        EXPECT_EQ(large, nullptr) << ext;
        EXPECT_EQ(small, nullptr) << ext;
    }
}

TEST_F(ShellIconsTest, SelfIconTypeTakesTheFilesOwnFirstIcon)
{
    // A copy of the handler DLL under the type's extension is a file with icons of its own, the
    // first of them red.
    Lookup own = Run(m_folder.File(L"tool.trvself", m_types.HandlerDll()));
    EXPECT_EQ(own.result, kShellIconOfFile);
    // GIL_PERINSTANCE: with "%1" the icon belongs to the file, not to the type.
    EXPECT_EQ(own.flags, 2);
    EXPECT_TRUE(gbNear(gnIconCentre(own.large.Get(), 32), kRed));

    // A file without icons of its own: the shell's icons for an empty file of
    // the type stand in (the last step of the lookup), not the red icon.
    Lookup none = Run(m_folder.File(L"empty.trvself"));
    EXPECT_EQ(none.flags, 2);
    EXPECT_EQ(none.result, kShellIconOfFile);
    EXPECT_FALSE(gbNear(gnIconCentre(none.large.Get(), 32), kRed));
}

// Both sources say 3 and mean different icons: as a resource id 3 is blue, as a position counted
// from 0 it is yellow (id 7). Mixing up the two readings swaps the colours.
TEST_F(ShellIconsTest, HandlerIndexIsAResourceIdAndDefaultIconIndexAPosition)
{
    Lookup handler = Run(m_folder.File(L"a.trvhnd"));
    EXPECT_EQ(handler.result, kShellIconOfFile);
    EXPECT_EQ(handler.flags, 2);  // GIL_PERINSTANCE
    EXPECT_EQ(handler.typeName, L"Traviso Handler Document");
    EXPECT_TRUE(gbNear(gnIconCentre(handler.large.Get(), 32), kBlue)) << std::hex << gnIconCentre(handler.large.Get(), 32);

    // Resource id 1 too, which ExtractIconExW cannot be asked for (-1 counts the icons).
    Lookup first = Run(m_folder.File(L"a-locked.trvhnd"));
    EXPECT_EQ(first.result, kShellIconOfFile);
    EXPECT_EQ(first.flags, 2);
    EXPECT_TRUE(gbNear(gnIconCentre(first.large.Get(), 32), kRed));

    Lookup position = Run(m_folder.File(L"a.trvidx"));
    EXPECT_EQ(position.result, kShellIconOfType);
    EXPECT_TRUE(gbNear(gnIconCentre(position.large.Get(), 32), kYellow));
}

TEST_F(ShellIconsTest, HandlerThatDrawsItselfOrFailsOrHasNoFile)
{
    Lookup drawn = Run(m_folder.File(L"notfile.trvhnd"));
    EXPECT_EQ(drawn.result, kShellIconOfFile);
    // GIL_PERINSTANCE and GIL_NOTFILENAME. Yellow can only come from the handler's Extract here,
    // since the type's default icon is red.
    EXPECT_EQ(drawn.flags, 2 | 8);
    EXPECT_TRUE(gbNear(gnIconCentre(drawn.large.Get(), 32), kYellow));

    // A failing handler marks the flags "do not cache" and the default icon is used.
    Lookup failed = Run(m_folder.File(L"fail.trvhnd"));
    // GIL_DONTCACHE alone; the handler failed before it set flags of its own.
    EXPECT_EQ(failed.flags, 16);
    EXPECT_EQ(failed.result, kShellIconOfType);
    EXPECT_TRUE(gbNear(gnIconCentre(failed.large.Get(), 32), kRed));

    // Without the file nothing is extracted from the handler's location.
    Lookup missing = Run(m_folder.Path() + L"\\gone.trvhnd");
    EXPECT_EQ(missing.result, kShellIconOfType);
    EXPECT_TRUE(gbNear(gnIconCentre(missing.large.Get(), 32), kRed));
}

TEST_F(ShellIconsTest, CadTypeIgnoresItsHandler)
{
    // The whole extension has to match, in lower case: "at" is only the tail of "mat".
    EXPECT_TRUE(gbIsCadExtension(L"mat"));
    EXPECT_TRUE(gbIsCadExtension(L"vtnprt"));
    EXPECT_FALSE(gbIsCadExtension(L"MAT"));
    EXPECT_FALSE(gbIsCadExtension(L"at"));
    Lookup r = Run(m_folder.File(L"steel.mat"));
    // The colour cannot decide here, because handler id 3 and default position 2 are both blue.
    // The result code and the flags of 0 show that the handler was not used.
    EXPECT_EQ(r.result, kShellIconOfType);
    EXPECT_EQ(r.flags, 0);
    EXPECT_TRUE(gbNear(gnIconCentre(r.large.Get(), 32), kBlue));
}

TEST_F(ShellIconsTest, ClassDefaultIconIsTheNextSource)
{
    // The type has no DefaultIcon key, so the lookup follows its CLSID key to the icon registered
    // for the class, position 0.
    Lookup r = Run(m_folder.File(L"a.trvcls"));
    EXPECT_EQ(r.result, kShellIconOfType);
    EXPECT_TRUE(gbNear(gnIconCentre(r.large.Get(), 32), kRed));
    EXPECT_TRUE(gbNear(gnIconCentre(r.small.Get(), 16), kRed));
}

}  // namespace

TEST(ShellIconParts, ClassIdTextsAndLocations)
{
    CLSID clsid = {};
    EXPECT_TRUE(gbParseClsid(L"{6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5B6}", &clsid));
    EXPECT_EQ(clsid.Data1, 0x6E1D2C4Bu);
    EXPECT_EQ(clsid.Data4[7], 0xB6);
    // In turn: no braces, no closing brace, last group one byte short, not hexadecimal, empty.
    for (const wchar_t* bad : {L"6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5B6", L"{6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5B6",
                               L"{6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5}", L"{XYZ}", L""})
        EXPECT_FALSE(gbParseClsid(bad, &clsid)) << bad;

    ComInit com;
    TestFileTypes types;
    HICON small = nullptr, large = nullptr;
    gvExtractIconFromLocation(types.HandlerDll() + L",2", &small, &large);
    UniqueHIcon s(small), l(large);
    EXPECT_TRUE(gbNear(gnIconCentre(l.Get(), 32), RGB(0, 0, 255)));
    // Without an index the first icon is meant, and a null pointer leaves out that size. The old
    // handle in small already belongs to s.
    gvExtractIconFromLocation(types.HandlerDll(), &small, nullptr);
    UniqueHIcon first(small);
    EXPECT_TRUE(gbNear(gnIconCentre(first.Get(), 16), RGB(255, 0, 0)));
}
