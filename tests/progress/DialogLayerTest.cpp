/*
 * Checks how a modal CDialog hands its end back to the caller of DoModal: as the EndDialog code,
 * as an exception raised in a handler, or as -1 for a missing template. ScriptedDialog ends itself
 * from its timer, so no input is needed. The last test checks that gdwWaitPumping keeps the
 * waiting thread answering messages.
 */
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include "GuiTestUtil.h"
#include "progress/RunResource.h"
#include "ui/Dialog.h"
#include "ui/MessagePump.h"
#include "ui/WorkerThread.h"

namespace {

// A dialog of the engine's file list template whose handlers the tests script.
class ScriptedDialog : public CDialog {
public:
    ScriptedDialog() : CDialog(IDD_SHOW_FILES, nullptr) {}
    bool throwOnInit = false;
    bool throwOnTimer = false;
    int timers = 0;

protected:
    BOOL OnInitDialog() override
    {
        if (throwOnInit)
            throw std::runtime_error("init failed");
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT_PTR) override
    {
        // Counts before comparing, so timers is 3 when DoModal returns 42; the throwing case
        // leaves at the same tick.
        if (++timers == 3) {
            if (throwOnTimer)
                throw std::runtime_error("timer failed");
            EndDialog(42);
        }
    }
};

TEST(DialogLayerTest, EndDialogCodeAndHandlerExceptionsReachTheCaller)
{
    gvInitTestControls();
    ScriptedDialog plain;
    EXPECT_EQ(plain.DoModal(), 42);
    EXPECT_EQ(plain.timers, 3);

    ScriptedDialog init;
    init.throwOnInit = true;
    EXPECT_THROW(init.DoModal(), std::runtime_error);

    ScriptedDialog timer;
    timer.throwOnTimer = true;
    EXPECT_THROW(timer.DoModal(), std::runtime_error);
}

TEST(DialogLayerTest, MissingTemplateGivesMinusOne)
{
    class Missing : public CDialog {
    public:
        Missing() : CDialog(4242, nullptr) {}
    } missing;
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(DialogLayerTest, WaitPumpingAnswersMessagesSentFromTheWaitedThread)
{
    HWND wnd = ::CreateWindowExW(0, L"STATIC", L"pumped", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(wnd);
    std::wstring seen;
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start([&]() -> DWORD {
        seen = gsWindowText(wnd);  // a message sent to this thread's window
        return 0;
    }));
    // The worker's read is answered by this thread, which owns the window. A wait that handled no
    // sent messages would run out its 5000 ms with the worker still blocked.
    EXPECT_EQ(gdwWaitPumping(worker.GetHandle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(seen, L"pumped");
    ::DestroyWindow(wnd);
}

}  // namespace
