// Subclassing an existing window: the object sees messages first, passes the
// rest on, and leaves the window's own procedure and later subclasses working
// when it lets go or the window goes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <stdexcept>
#include <vector>
#include "ui/Subclass.h"

namespace {

// Sends private messages to a message-only window and tells from the results and two logs who
// received each one. Original answers anything from WM_APP up with 100 plus its offset from
// WM_APP, while Recorder, the CSubclassedWindow under test, answers only kHandled, with 7.
// Recorder::seen and g_original hold the messages that reached each side, in order of arrival. The
// fixture creates a new window and empties g_original before each test, because that vector
// outlives the fixture.
constexpr UINT kHandled = WM_APP + 1;  // answered by the object
constexpr UINT kPassed = WM_APP + 2;   // seen by the object, answered by the window
constexpr UINT kFails = WM_APP + 3;    // the object's handler raises

std::vector<UINT> g_original;  // what the window's own procedure received

LRESULT CALLBACK Original(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_APP) {
        g_original.push_back(msg);
        // kHandled gives 101, kPassed 102 and kFails 103, so none can be taken for the object's 7.
        return 100 + static_cast<LRESULT>(msg - WM_APP);
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

class Recorder : public CSubclassedWindow {
public:
    std::vector<UINT> seen;
    // Goes past OnMessage straight to the next procedure, so the message is not added to seen.
    LRESULT DefaultOf(UINT msg) { return DefProc(msg, 0, 0); }

protected:
    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override
    {
        // Leaves out the system's own messages, such as those DestroyWindow causes, which would
        // make the logs unpredictable.
        if (msg < WM_APP)
            return false;
        seen.push_back(msg);
        if (msg == kFails)
            throw std::runtime_error("handler failed");
        if (msg != kHandled)
            return false;
        result = 7;
        return true;
    }
};

class SubclassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_original.clear();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Original;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        // From the second test in a process on, the class exists already and this registration
        // fails. The result is not checked because the first registration still serves
        // CreateWindowW.
        wc.lpszClassName = L"TrvSubclassTest";
        ::RegisterClassW(&wc);
        m_wnd = ::CreateWindowW(L"TrvSubclassTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(m_wnd);
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves.
        if (::IsWindow(m_wnd))
            ::DestroyWindow(m_wnd);
    }
    LRESULT Send(UINT msg) const { return ::SendMessageW(m_wnd, msg, 0, 0); }
    WNDPROC Procedure() const { return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_wnd, GWLP_WNDPROC)); }

    HWND m_wnd = nullptr;
};

TEST_F(SubclassTest, SeesMessagesFirstAndLetsGoCleanly)
{
    Recorder recorder;
    EXPECT_FALSE(recorder.Subclass(nullptr));
    ASSERT_TRUE(recorder.Subclass(m_wnd));
    EXPECT_EQ(recorder.GetHwnd(), m_wnd);
    EXPECT_EQ(Send(kHandled), 7);
    EXPECT_EQ(Send(kPassed), 102);
    EXPECT_EQ(recorder.DefaultOf(kHandled), 101) << "the window's own procedure";
    EXPECT_EQ(recorder.seen, (std::vector<UINT>{kHandled, kPassed}));
    // The order is reversed because the sent kHandled stopped at the object; the one here came
    // later, through DefaultOf.
    EXPECT_EQ(g_original, (std::vector<UINT>{kPassed, kHandled}));

    // A failing handler: the window still answers, the failure comes once.
    EXPECT_EQ(Send(kFails), 103);
    EXPECT_THROW(recorder.Rethrow(), std::runtime_error);
    EXPECT_NO_THROW(recorder.Rethrow());

    recorder.Unsubclass();
    EXPECT_EQ(Procedure(), &Original);
    EXPECT_EQ(recorder.GetHwnd(), nullptr);
    recorder.seen.clear();
    EXPECT_EQ(Send(kHandled), 101);
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(SubclassTest, ALaterSubclassKeepsWorkingAfterLettingGo)
{
    // Static because a lambda that converts to SUBCLASSPROC cannot capture, and cleared because it
    // keeps its content if the test is repeated.
    static std::vector<UINT> later;
    later.clear();
    const SUBCLASSPROC laterProc = [](HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT {
        if (msg >= WM_APP)
            later.push_back(msg);
        return ::DefSubclassProc(wnd, msg, wParam, lParam);
    };
    {
        Recorder recorder;
        ASSERT_TRUE(recorder.Subclass(m_wnd));
        ASSERT_TRUE(::SetWindowSubclass(m_wnd, laterProc, 1, 0));
        EXPECT_EQ(Send(kHandled), 7);
        // Lets go while a later subclass sits on top, so the object is not the first in the chain
        // at this point.
        recorder.Unsubclass();
        EXPECT_EQ(Send(kHandled), 101) << "passed through, not handled";
        EXPECT_TRUE(recorder.Subclass(m_wnd)) << "and taken up again";
        EXPECT_EQ(Send(kHandled), 7);
        // Three were sent, but the one between Unsubclass and the second Subclass passed the
        // object by.
        EXPECT_EQ(recorder.seen, (std::vector<UINT>{kHandled, kHandled}));
    }
    EXPECT_EQ(Send(kPassed), 102) << "the object is gone; the chain still ends in the window's procedure";
    EXPECT_EQ(later, (std::vector<UINT>{kHandled, kHandled, kHandled, kPassed}));
    ::RemoveWindowSubclass(m_wnd, laterProc, 1);
    EXPECT_EQ(Send(kPassed), 102);
    EXPECT_TRUE(::DestroyWindow(m_wnd));
}

TEST_F(SubclassTest, OneObjectPerWindowAndTheWindowGoingFirst)
{
    Recorder first, second;
    ASSERT_TRUE(first.Subclass(m_wnd));
    ASSERT_TRUE(second.Subclass(m_wnd));
    EXPECT_EQ(first.GetHwnd(), nullptr) << "the latest object takes the window";
    EXPECT_EQ(Send(kHandled), 7);
    first.Unsubclass();
    EXPECT_EQ(Send(kHandled), 7) << "the first letting go leaves the second";
    EXPECT_TRUE(first.seen.empty());
    // Both sends reached the second object, so the first one's late Unsubclass did not detach it.
    EXPECT_EQ(second.seen.size(), 2u);

    ASSERT_TRUE(::DestroyWindow(m_wnd));
    EXPECT_EQ(second.GetHwnd(), nullptr);
    second.Unsubclass();  // nothing left to do
    EXPECT_FALSE(second.Subclass(m_wnd));
}

}  // namespace
