/*
 * Checks that CTravisoApp::mbCreateDirectory builds a whole missing path in silence and reports a
 * folder that already exists, with message boxes caught by a hook.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "TestFiles.h"
#include "TravisoApp.h"
#include "vault/VaultHelper.h"

namespace {

class CreateDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps test programs running at the same time out of each other's folders.
        m_root = std::wstring(temp) + L"trv-mkdir-" + std::to_wstring(::GetCurrentProcessId());
        gvRemoveTree(m_root);
        VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hook captured this fixture, so it must be gone before the fixture is.
        VaultHelper::mvSetMessageBoxHook(nullptr);
        gvRemoveTree(m_root);
    }

    std::wstring m_root;
    std::vector<std::wstring> m_boxes;
};

TEST_F(CreateDirectoryTest, MakesEveryMissingParentAndRefusesAnExistingFolder)
{
    // Not even m_root exists yet, so four levels have to be made.
    const std::wstring path = m_root + L"\\logs\\run one\\errors";
    EXPECT_TRUE(CTravisoApp::mbCreateDirectory(nullptr, path));
    EXPECT_NE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(m_boxes.empty());

    // An existing folder counts as a failure, with text 7.
    EXPECT_FALSE(CTravisoApp::mbCreateDirectory(nullptr, path));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], L"Failed to create directory " + path + L".");
}

}  // namespace
