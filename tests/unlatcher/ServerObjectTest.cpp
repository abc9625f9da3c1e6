// The real server, activated by class id with OleRun as Traviso does, called
// across processes through its type library.
#include <gtest/gtest.h>
#include "Bstr.h"
#include "ComPtr.h"
#include "ServerActivation.h"
#include "Unlatcher.h"

namespace {

ComPtr<IBatchUnlockHelper> CreateHelper()
{
    ComPtr<IUnknown> unknown;
    gvThrowIfFailed(ghCreateCheckInServer(unknown.Put()), L"CoCreateInstance()");
    gvThrowIfFailed(::OleRun(unknown.Get()), L"OleRun()");
    return unknown.QueryTo<IBatchUnlockHelper>();
}

class ServerObjectTest : public ::testing::Test {
protected:
    // A server this program starts ends soon after the last test, and so lets
    // go of the output it inherited.
    static void SetUpTestSuite()
    {
        ::SetEnvironmentVariableW(L"TRV_UNLATCHER_IDLE_MS", L"1500");
        ::SetEnvironmentVariableW(L"TRV_UNLATCHER_PAUSE_MS", L"50");
        ::SetEnvironmentVariableW(L"TRV_UNLATCHER_RETRY_MS", L"20");
        ::SetEnvironmentVariableW(L"TRV_UNLATCHER_STARTUP_MS", L"3000");
    }
    ComInit m_com;
};

// Across processes an [out] value does not travel in: the version comes back
// as the server's side left it (that it leaves it is tested in-process).
TEST_F(ServerObjectTest, UnknownIdAnswersSFalseTwice)
{
    ComPtr<IBatchUnlockHelper> helper = CreateHelper();
    long unlock = 7, undo = 7, version = 7;
    EXPECT_EQ(S_OK, helper->GetFileResult(12345, &unlock, &undo, &version));
    EXPECT_EQ(S_FALSE, unlock);
    EXPECT_EQ(S_FALSE, undo);
    EXPECT_EQ(0, version);
}

TEST_F(ServerObjectTest, LateBoundCallsGoThroughTheTypeLibrary)
{
    ComPtr<IDispatch> dispatch = CreateHelper().QueryTo<IDispatch>();
    const struct {
        const wchar_t* name;
        DISPID id;
    } members[] = {{L"Vault", 1}, {L"Comment", 2}, {L"UnlockFile", 3}, {L"Commit", 4}, {L"GetFileResult", 5},
                   {L"UndoLockFile", 6}};
    for (const auto& m : members) {
        DISPID id = -1;
        LPOLESTR name = const_cast<LPOLESTR>(m.name);
        EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) << m.name;
        EXPECT_EQ(m.id, id) << m.name;
    }

    Variant arg(std::wstring(L"Vault A"));
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{arg.Get(), &named, 1, 1};
    EXPECT_EQ(S_OK, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
    // Write-only: reading the property back is refused.
    Variant out;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_NE(S_OK, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, out.Put(), nullptr, nullptr));

    Variant id(42L);
    DISPPARAMS call{id.Get(), nullptr, 1, 0};
    EXPECT_EQ(S_OK, dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_OK, dispatch->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr));

    UINT count = 0;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
}

}  // namespace
