#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "GuiTestUtil.h"
#include "ListFileViewer.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "util/FileUtil.h"

namespace {

// A file type of this process's own, opened by the stub viewer, in the
// classes root (removed again).
class StubFileType {
public:
    StubFileType()
        : m_extension(L".trvlist" + std::to_wstring(::GetCurrentProcessId())),
          m_class(L"TravisoTest.List" + std::to_wstring(::GetCurrentProcessId()))
    {
        const std::wstring command = L"\"" + gsUnixPathAsWindows(TRV_LIST_VIEWER_STUB) + L"\" \"%1\"";
        m_ok = Set(m_extension, m_class) && Set(m_class + L"\\shell\\open\\command", command);
    }
    ~StubFileType()
    {
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, m_extension.c_str());
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, m_class.c_str());
    }
    bool Ok() const noexcept { return m_ok; }
    const std::wstring& Extension() const noexcept { return m_extension; }

private:
    static bool Set(const std::wstring& key, const std::wstring& value)
    {
        return ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    std::wstring m_extension;
    std::wstring m_class;
    bool m_ok = false;
};

// The shell starts the associated program with the file; the file stays while
// the program runs and goes once it has ended (with the delete flag only).
TEST(ListFileAssociationTest, TheAssociatedProgramShowsTheFileUntilItEnds)
{
    StubFileType type;
    ASSERT_TRUE(type.Ok());
    TempFolder folder(L"listassoc");
    for (unsigned flags : {0u, static_cast<unsigned>(kListFileDeleteAfterwards)}) {
        SCOPED_TRACE(flags);
        // A name with blanks and quotes' neighbours: the shell, not a command
        // line of ours, hands it over.
        const std::wstring path = folder.File(L"list & 'copy' " + std::to_wstring(flags) + type.Extension());
        ASSERT_TRUE(gbWriteFileBytes(path, "a;b\r"));
        ASSERT_TRUE(gbShowListFile(nullptr, path, flags | kListFileMessageOnFailure, nullptr));
        ASSERT_TRUE(gbWaitUntil([&] { return gbFileExists(path + L".seen"); }, 20000));
        std::string seen;
        ASSERT_TRUE(gbReadFileBytes(path + L".seen", seen));
        EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(seen.data()), seen.size() / sizeof(wchar_t)), path);
        ::Sleep(300);
        EXPECT_TRUE(gbFileExists(path));
        ASSERT_TRUE(gbWriteFileBytes(path + L".quit", ""));
        if (flags & kListFileDeleteAfterwards) {
            EXPECT_TRUE(gbWaitUntil([&] { return !gbFileExists(path); }, 20000));
        } else {
            ASSERT_TRUE(gbWaitUntil([&] { return gbFileExists(path + L".done"); }, 20000));
            EXPECT_TRUE(gbFileExists(path));
        }
    }
}

}  // namespace
