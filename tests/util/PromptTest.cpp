// The engine's parts show their message boxes through the one prompt when no
// part-specific hook is set; a part's own hook still comes first.
#include <gtest/gtest.h>
#include <vector>
#include "batching/BatchingText.h"
#include "checkin/CheckInMessage.h"
#include "util/Prompt.h"
#include "wif/WifMessage.h"

namespace {

struct Shown {
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// Records each box that reaches the shared prompt and answers IDYES without showing it. The hook
// holds this and is cleared in the destructor, before m_shown goes away.
class PromptTest : public ::testing::Test {
protected:
    PromptTest()
    {
        gvSetPromptHook([this](HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
            m_shown.push_back({text, caption, type});
            return IDYES;
        });
    }
    ~PromptTest() override { gvSetPromptHook(nullptr); }
    std::vector<Shown> m_shown;
};

}  // namespace

TEST_F(PromptTest, PartsFallBackToThePromptWithTheirOwnCaptions)
{
    EXPECT_EQ(IDYES, giWifMessageBox(L"wif", MB_YESNO));
    EXPECT_EQ(IDYES, giBatchingMessageBox(L"batching", MB_OK));
    EXPECT_EQ(IDYES, giCheckInMessageBox(L"check-in", MB_OK | MB_ICONERROR));
    ASSERT_EQ(3u, m_shown.size());
    EXPECT_EQ(L"wif", m_shown[0].text);
    EXPECT_EQ(L"Traviso", m_shown[0].caption);
    // This part adds MB_SETFOREGROUND to the type it was given.
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_SETFOREGROUND), m_shown[0].type);
    EXPECT_EQ(L"Traviso", m_shown[1].caption);
    EXPECT_EQ(L"Traviso Tool", m_shown[2].caption);
    // The check-in part hands its type on unchanged and has its own caption.
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), m_shown[2].type);
}

TEST_F(PromptTest, APartsOwnHookComesFirst)
{
    // The answer IDCANCEL differs from the fixture's IDYES, so the result tells which hook
    // replied.
    gvSetWifMessageHook([](const std::wstring&, UINT) { return IDCANCEL; });
    EXPECT_EQ(IDCANCEL, giWifMessageBox(L"wif", MB_OKCANCEL));
    gvSetWifMessageHook(nullptr);
    EXPECT_TRUE(m_shown.empty());
    // With the part's hook cleared, the same call reaches the shared prompt again.
    EXPECT_EQ(IDYES, giWifMessageBox(L"wif", MB_OKCANCEL));
    EXPECT_EQ(1u, m_shown.size());
}
