#include <gtest/gtest.h>
#include "PathParts.h"

TEST(PathParts, SplitsAtTheLastSeparatorOfEitherKind)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* extension;
        const wchar_t* withoutExtension;
    };
    const Case cases[] = {
        {L"C:\\v\\A\\gear.vtnprt", L"C:\\v\\A", L"gear.vtnprt", L".vtnprt", L"C:\\v\\A\\gear"},
        {L"C:/v/base.VTNASM", L"C:/v", L"base.VTNASM", L".VTNASM", L"C:/v/base"},
        {L"\\\\srv\\share\\a.b\\notes", L"\\\\srv\\share\\a.b", L"notes", L"", L"\\\\srv\\share\\a.b\\notes"},
        {L"gear.prt", L"", L"gear.prt", L".prt", L"gear"},
        {L"C:\\v\\", L"C:\\v", L"", L"", L"C:\\v\\"},
        {L"archive.tar.gz", L"", L"archive.tar.gz", L".gz", L"archive.tar"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.folder, gsFolderPart(c.path)) << c.path;
        EXPECT_EQ(c.name, gsFileNamePart(c.path)) << c.path;
        EXPECT_EQ(c.extension, gsExtensionPart(c.path)) << c.path;
        EXPECT_EQ(c.withoutExtension, gsWithoutExtension(c.path)) << c.path;
    }
}
