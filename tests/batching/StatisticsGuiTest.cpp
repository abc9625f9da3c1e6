// The statistics written into a real rich edit control: text and formats.
#include <richedit.h>
#include "BatchingFixture.h"
#include "batching/WorkInstructionSet.h"

namespace {

// Gives each test its own rich edit window, never shown, that starts out holding "old text". The
// helpers read the result back in three ways: plain text, the RTF stream and the format of one
// character. BoldAt moves the selection, so a test that depends on the caret has to set it
// afterwards.
class StatisticsGuiTest : public BatchingTest {
protected:
    void SetUp() override
    {
        // Loading this library registers the window class that RICHEDIT_CLASSW names; without it
        // the creation below would fail.
        ASSERT_NE(::LoadLibraryW(L"riched20.dll"), nullptr);
        m_edit = ::CreateWindowExW(0, RICHEDIT_CLASSW, L"old text", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_edit, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when there may be no window yet.
        if (m_edit)
            ::DestroyWindow(m_edit);
    }
    std::wstring Text() const
    {
        // 1200 is the UTF-16 code page. With the default flags a paragraph end stays a single
        // character, so an index into the returned string is also a character position for
        // EM_SETSEL and EM_POSFROMCHAR.
        GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
        const auto n = ::SendMessageW(m_edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        // The size is in bytes and includes the terminator: five characters need (5 + 1) * 2 = 12.
        GETTEXTEX get{static_cast<DWORD>((n + 1) * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
        ::SendMessageW(m_edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        return text;
    }
    std::string Rtf() const
    {
        std::string out;
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&out);
        // The control calls this once per chunk. The lambda captures nothing, so that it converts
        // to a plain function pointer, and the target string travels in the cookie. Returning 0
        // asks for the next chunk.
        stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
            reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
            *done = size;
            return 0;
        };
        ::SendMessageW(m_edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
        return out;
    }
    // Tests only the first character of the first occurrence of the part, not the whole range.
    bool BoldAt(const std::wstring& part) const
    {
        const std::wstring text = Text();
        const auto at = text.find(part);
        EXPECT_NE(at, std::wstring::npos) << "missing";
        ::SendMessageW(m_edit, EM_SETSEL, at, at + 1);
        CHARFORMATW format{};
        format.cbSize = sizeof(format);
        ::SendMessageW(m_edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return (format.dwEffects & CFE_BOLD) != 0;
    }

    HWND m_edit = nullptr;
};

TEST_F(StatisticsGuiTest, StatisticsReplaceTheTextWithABoldHeading)
{
    Add(1, 1);
    Add(2, 2, 'd');
    manager.m_lots = {{{Entry(1, 1), Entry(2, 2)}}};
    manager.m_newWorkInstructionFiles = {L"\\\\srv\\wi\\Upgrade 5 Batch 1.wrkins"};
    manager.mvWriteStatistics(m_edit);
    const std::wstring text = Text();
    EXPECT_EQ(text.find(L"old text"), std::wstring::npos);
    // Position 0 shows that the statistics replaced the old content and were not put behind it.
    EXPECT_EQ(text.find(L"Total number of VORTAN versions to update : 2"), 0u);
    EXPECT_NE(text.find(L"Upgrade 5 Batch 1.wrkins                           2 files"), std::wstring::npos);
    EXPECT_TRUE(BoldAt(L"Work instruction file name"));
    EXPECT_FALSE(BoldAt(L"Upgrade 5 Batch 1.wrkins"));
    // Wine's rich edit also bolds the text before a formatted range, so the
    // lines above the heading are not looked at here.
    const std::string rtf = Rtf();
    // The name has to follow the end of bold directly, so this also fails if the folder were
    // written before it.
    EXPECT_NE(rtf.find("\\b0 Upgrade 5 Batch 1.wrkins"), std::string::npos) << rtf;
}

// What follows the tabs of the count lines and of the heading starts in one
// column, however long the text before the tabs.
TEST_F(StatisticsGuiTest, TextsAfterTheTabsStandInOneColumn)
{
    Add(1, 1);
    Add(2, 2, 'd');
    Add(3, 3, 'a');
    manager.m_lots = {{{Entry(1, 1), Entry(2, 2), Entry(3, 3)}}};
    manager.m_newWorkInstructionFiles = {L"\\\\srv\\wi\\Upgrade 5 Batch 1.wrkins"};
    manager.mvWriteStatistics(m_edit);
    const std::wstring text = Text();
    std::vector<LONG> columns;
    for (const wchar_t* label : {L"VORTAN Part file versions", L"VORTAN Drawing file versions",
                                 L"VORTAN Assembly file versions", L"Work instruction file name"}) {
        const std::size_t at = text.find(label);
        ASSERT_NE(at, std::wstring::npos) << label;
        // Skips a whole run of tabs, so a label may use one tab or several to reach the column.
        const std::size_t after = text.find_first_not_of(L'\t', text.find(L'\t', at));
        POINTL point{};
        ::SendMessageW(m_edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), static_cast<LPARAM>(after));
        POINTL start{};
        ::SendMessageW(m_edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&start), static_cast<LPARAM>(at));
        EXPECT_GT(point.x - start.x, 0) << label;
        // Measured from the label's own start, which takes the control's left margin out of the
        // comparison.
        columns.push_back(point.x - start.x);
    }
    for (LONG x : columns)
        EXPECT_EQ(x, columns.front());
}

TEST_F(StatisticsGuiTest, AppendedTextGoesToTheEnd)
{
    ::SetWindowTextW(m_edit, L"first");
    ::SendMessageW(m_edit, EM_SETSEL, 0, 0);
    // The caret stands at the start, so inserting at the selection would put " second" before
    // "first". The inner call runs first, and its returned handle feeds the outer one.
    EXPECT_EQ(gvAppendRichText(gvAppendRichText(m_edit, L" second"), L" third"), m_edit);
    EXPECT_EQ(Text(), L"first second third");
}

}  // namespace
