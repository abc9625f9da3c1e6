/*
 * Checks that child controls get their texts from the string file by control id, and that a
 * control whose id has no entry keeps its own.
 */
#include "LexaraFixture.h"

namespace {

TEST_F(LexaraTest, StrWndTranslatesControlsByTheirIds)
{
    gvInitStrDll(L"", L"", L"DE", L"", L"");
    gvSetStringFolder(folder);
    push(L"Traviso");
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"Title", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    // For a child window the HMENU argument carries the control id, the key for the lookup.
    HWND translated = ::CreateWindowExW(0, L"STATIC", L"Next >", WS_CHILD, 0, 0, 10, 10, parent,
                                        reinterpret_cast<HMENU>(12324), nullptr, nullptr);
    HWND kept = ::CreateWindowExW(0, L"STATIC", L"Keep", WS_CHILD, 0, 0, 10, 10, parent,
                                  reinterpret_cast<HMENU>(777), nullptr, nullptr);
    StrWnd wnd;
    EXPECT_TRUE(wnd.mbInitStrWnd(parent, L"Traviso", false));
    wchar_t text[64];
    ::GetWindowTextW(translated, text, 64);
    EXPECT_STREQ(L"Weiter >", text);
    ::GetWindowTextW(kept, text, 64);
    EXPECT_STREQ(L"Keep", text);
    EXPECT_FALSE(wnd.mbInitStrWnd(nullptr, L"Traviso", false));
    ::DestroyWindow(parent);
}

}  // namespace
