/*
 * Checks how an exception becomes an HRESULT at the edge of a COM call, and that a worker thread
 * ends with that code. A table runs small bodies through Boundary, whose catch-all handler calls
 * the conversion. The conversion takes no argument and looks at the exception being handled, so it
 * has to be called inside a catch block.
 */
#include <gtest/gtest.h>
#include <functional>
#include <new>
#include <stdexcept>
#include "ComBoundary.h"
#include "ComError.h"
#include "ui/WorkerThread.h"

namespace {

HRESULT Boundary(const std::function<void()>& body)
try {
    body();
    return S_OK;
} catch (...) {
    return ghResultFromCaughtException();
}

}  // namespace

TEST(ComBoundary, TurnsTheCaughtExceptionIntoItsHresult)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        HRESULT expected;
    };
    // S_FALSE is a success code; passing it on would report a thrown error as success, so it
    // becomes E_UNEXPECTED.
    const Case cases[] = {
        {"nothing thrown", [] {}, S_OK},
        {"COM error", [] { throw ComError(E_ACCESSDENIED, L"CheckIn()"); }, E_ACCESSDENIED},
        {"vault error code", [] { gvThrowIfFailed(static_cast<HRESULT>(0x80040400), L"x"); },
         static_cast<HRESULT>(0x80040400)},
        {"COM error with a success code", [] { throw ComError(S_FALSE, L"x"); }, E_UNEXPECTED},
        {"allocation failure", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"other exception", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
        {"not an exception class", [] { throw 42; }, E_UNEXPECTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Boundary(c.body)) << c.what;
}

TEST(ComBoundary, OutsideACatchBlockIsUnexpected)
{
    EXPECT_EQ(E_UNEXPECTED, ghResultFromCaughtException());
}

TEST(ComBoundary, AThreadBodyThatThrowsEndsWithTheHresult)
{
    CWorkerThread thread;
    ASSERT_TRUE(thread.Start([]() -> DWORD { throw ComError(E_ACCESSDENIED, L"x"); }));
    ASSERT_TRUE(thread.Join(10000));
    DWORD code = 0;
    // The thread's handle is still open after Join, so the exit code can be read.
    ASSERT_TRUE(::GetExitCodeThread(thread.GetHandle(), &code));
    EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), code);
}
