/*
 * Checks the path helpers for splitting a path, recognizing a network share and appending an
 * element.
 */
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
    // The dot is looked for in the name alone: in the third path a.b is a folder, so notes has no
    // extension. Only the last dot counts, so archive.tar.gz gives .gz. A path that ends in a
    // separator has an empty name.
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

TEST(PathParts, ShareRootNeedsServerAndShare)
{
    struct Case {
        const wchar_t* path;
        bool share;
    };
    // A server and a share, both non-empty, must follow the two leading backslashes. The prefixes
    // with a question mark or a dot have the same shape but name devices or local paths, so they
    // are refused.
    const Case cases[] = {
        {L"\\\\srv\\share", true},
        {L"\\\\srv\\share\\", true},
        {L"\\\\srv\\share\\work\\instructions", true},
        {L"\\\\srv", false},
        {L"\\\\srv\\", false},
        {L"\\\\\\share", false},
        {L"C:\\share\\work", false},
        {L"C:", false},
        {L"\\share\\work", false},
        {L"\\\\?\\C:\\work", false},
        {L"\\\\.\\pipe\\x", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.share, gbIsUncShareRoot(c.path)) << c.path;
}

TEST(PathParts, AppendsOneElementWithOneSeparator)
{
    // A separator is added only if the base does not end in one, and a forward slash counts as
    // one. An empty base gives the element alone, since a leading separator would make it a path
    // from the root.
    EXPECT_EQ(L"\\\\srv\\share\\Logs", gsAppendPathElement(L"\\\\srv\\share", L"Logs"));
    EXPECT_EQ(L"\\\\srv\\share\\Logs", gsAppendPathElement(L"\\\\srv\\share\\", L"Logs"));
    EXPECT_EQ(L"C:/w/Logs", gsAppendPathElement(L"C:/w/", L"Logs"));
    EXPECT_EQ(L"Logs", gsAppendPathElement(L"", L"Logs"));
}
