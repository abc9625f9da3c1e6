// Registers and unregisters the real server in the Wine prefix, for the
// machine and for the current user, and watches the server end when idle.
// Runs alone (it removes the machine registration for a moment).
#include <gtest/gtest.h>
#include "ComPtr.h"
#include "Unlatcher.h"
#include "UnlatcherProcess.h"

namespace {

// The identifiers are spelled out as registry text, in braces and upper case as StringFromGUID2
// writes them. A test below compares them with the compiled constants, so a change on one side
// alone shows up.
const wchar_t kClsid[] = L"{FB120E90-4AA3-40CD-A0AC-2782F9E5FD84}";
const wchar_t kAppId[] = L"{5B399CEE-1C80-4739-89E9-80C02D0F5343}";
const wchar_t kLibId[] = L"{E1C5B0D2-8CE4-48EE-893E-F701622429ED}";
const wchar_t kIid[] = L"{613D2FC8-93E6-4B0D-B85D-52A1AAE39901}";

std::wstring GuidText(REFGUID g)
{
    // A GUID takes 38 characters with its braces, and the terminating null makes 39.
    wchar_t buf[40];
    ::StringFromGUID2(g, buf, 40);
    return buf;
}

// Every key and value the registration writes below a classes root.
void ExpectRegistered(HKEY root, const std::wstring& classes)
{
    // The classes prefix is either empty, for HKEY_CLASSES_ROOT, or ends in a backslash, so key
    // names are appended to it directly.
    const std::wstring c = classes + L"CLSID\\" + kClsid;
    EXPECT_EQ(L"BatchUnlockHelper Class", goReadRegText(root, c));
    EXPECT_EQ(L"Unlatcher.BatchUnlockHelper.1", goReadRegText(root, c + L"\\ProgID"));
    EXPECT_EQ(L"Unlatcher.BatchUnlockHelper", goReadRegText(root, c + L"\\VersionIndependentProgID"));
    EXPECT_TRUE(gbRegKeyExists(root, c + L"\\Programmable"));
    // COM runs this value as a command line, so the path is quoted in case it holds spaces; the
    // type library path further down is a plain file name and has no quotes.
    EXPECT_EQ(L"\"" + gsUnlatcherExePath() + L"\"", goReadRegText(root, c + L"\\LocalServer32"));
    EXPECT_EQ(kAppId, goReadRegText(root, c, L"AppID"));
    EXPECT_EQ(kLibId, goReadRegText(root, c + L"\\TypeLib"));
    EXPECT_EQ(L"BatchUnlockHelper Class", goReadRegText(root, classes + L"Unlatcher.BatchUnlockHelper.1"));
    EXPECT_EQ(kClsid, goReadRegText(root, classes + L"Unlatcher.BatchUnlockHelper.1\\CLSID"));
    EXPECT_EQ(L"BatchUnlockHelper Class", goReadRegText(root, classes + L"Unlatcher.BatchUnlockHelper"));
    EXPECT_EQ(kClsid, goReadRegText(root, classes + L"Unlatcher.BatchUnlockHelper\\CLSID"));
    // CurVer leads from the version independent name to the current versioned one.
    EXPECT_EQ(L"Unlatcher.BatchUnlockHelper.1", goReadRegText(root, classes + L"Unlatcher.BatchUnlockHelper\\CurVer"));
    EXPECT_EQ(L"Unlatcher", goReadRegText(root, classes + L"AppID\\" + kAppId));
    EXPECT_EQ(kAppId, goReadRegText(root, classes + L"AppID\\Unlatcher.EXE", L"AppID"));
    EXPECT_EQ(L"Unlatcher 1.0 Type Library", goReadRegText(root, classes + L"TypeLib\\" + kLibId + L"\\1.0"));
    EXPECT_EQ(gsUnlatcherExePath(), goReadRegText(root, classes + L"TypeLib\\" + kLibId + L"\\1.0\\0\\win64"));
    // This is the class id of COM's own type library marshaler, which lets the interface cross
    // processes without a proxy of its own. It finds the library through the TypeLib entry checked
    // next.
    EXPECT_EQ(L"{00020424-0000-0000-C000-000000000046}",
              goReadRegText(root, classes + L"Interface\\" + kIid + L"\\ProxyStubClsid32"));
    EXPECT_EQ(kLibId, goReadRegText(root, classes + L"Interface\\" + kIid + L"\\TypeLib"));
}

void ExpectUnregistered(HKEY root, const std::wstring& classes)
{
    // It is enough to look at the topmost key of each branch, since a key that is gone has no
    // subkeys left.
    for (const std::wstring& key :
         {classes + L"CLSID\\" + kClsid, classes + L"Unlatcher.BatchUnlockHelper.1",
          classes + L"Unlatcher.BatchUnlockHelper", classes + L"AppID\\" + kAppId, classes + L"AppID\\Unlatcher.EXE",
          classes + L"TypeLib\\" + kLibId, classes + L"Interface\\" + kIid})
        EXPECT_FALSE(gbRegKeyExists(root, key)) << key;
    // The shared parents stay.
    EXPECT_TRUE(gbRegKeyExists(root, classes + L"CLSID"));
    EXPECT_TRUE(gbRegKeyExists(root, classes + L"AppID"));
}

TEST(UnlatcherIdentifiers, MatchTheTypeLibrary)
{
    EXPECT_EQ(kClsid, GuidText(CLSID_BatchUnlockHelper));
    EXPECT_EQ(kIid, GuidText(IID_IBatchUnlockHelper));
    EXPECT_EQ(kLibId, GuidText(LIBID_UnlatcherLib));
}

// Leaves the machine registration in place for the other tests, whatever happened.
class UnlatcherRegistration : public ::testing::Test {
protected:
    // Google Test calls TearDown even when a fatal assertion has left the test body, so a failure
    // between the two switches cannot leave the machine unregistered.
    void TearDown() override { gdwRunUnlatcher(L"/RegServer"); }
};

TEST_F(UnlatcherRegistration, MachineRegisterAndUnregister)
{
    // An assertion, not an expectation: the registry checks that follow mean nothing if the server
    // did not run to a good end.
    ASSERT_EQ(0u, gdwRunUnlatcher(L"/UnregServer"));
    ExpectUnregistered(HKEY_CLASSES_ROOT, L"");
    EXPECT_EQ(0u, gdwRunUnlatcher(L"/UnregServer")) << "a second unregistration is no error";
    // The dash and the capitals take the other spelling of the switch through the real executable.
    ASSERT_EQ(0u, gdwRunUnlatcher(L"-REGSERVER"));
    ExpectRegistered(HKEY_CLASSES_ROOT, L"");
    // Registering again replaces, and leaves the same keys.
    ASSERT_EQ(0u, gdwRunUnlatcher(L"/RegServer"));
    ExpectRegistered(HKEY_CLASSES_ROOT, L"");
}

TEST_F(UnlatcherRegistration, PerUserRegisterAndUnregister)
{
    ASSERT_EQ(0u, gdwRunUnlatcher(L"/RegServerPerUser"));
    // The same keys are expected as for the machine, only below the user's Software\Classes.
    ExpectRegistered(HKEY_CURRENT_USER, L"Software\\Classes\\");
    ASSERT_EQ(0u, gdwRunUnlatcher(L"-unregserverperuser"));
    ExpectUnregistered(HKEY_CURRENT_USER, L"Software\\Classes\\");
    // The machine registration is untouched by the per-user forms.
    ExpectRegistered(HKEY_CLASSES_ROOT, L"");
}

TEST(UnlatcherServer, EndsShortlyAfterTheLastRelease)
{
    // A server already running would keep the environment it was started with and miss the short
    // times set below. It would also upset the process counts, which expect exactly one.
    ASSERT_TRUE(gbWaitNoUnlatcher(15000)) << "a server of an earlier test is still running";
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_IDLE_MS", L"500");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_PAUSE_MS", L"100");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_RETRY_MS", L"20");
    // Declared outside the inner block, so COM is still initialized when the pointers in it are
    // released.
    ComInit com;
    {
        // The block ends the life of both pointers before the wait; either one still held would
        // keep the server running.
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_BatchUnlockHelper, nullptr, CLSCTX_ALL, IID_IUnknown,
                                           unknown.PutVoid()));
        ASSERT_EQ(S_OK, ::OleRun(unknown.Get()));
        ComPtr<IBatchUnlockHelper> helper = unknown.QueryTo<IBatchUnlockHelper>();
        ASSERT_EQ(1u, gvUnlatcherProcesses().size());
        ::Sleep(1500);  // well past the idle time: a held object keeps the server
        ASSERT_EQ(1u, gvUnlatcherProcesses().size());
        // The call shows that the object still answers after the idle time, not merely that its
        // process exists.
        EXPECT_EQ(S_OK, helper->UnlockFile(1));
    }
    // The limit is ten times the idle time of 500 ms, which leaves room for a slow machine.
    EXPECT_TRUE(gbWaitNoUnlatcher(5000));
}

TEST(UnlatcherServer, EndsWhenNoClientEverComes)
{
    // Started the way COM starts it, but no object is ever asked for.
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_STARTUP_MS", L"500");
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_PAUSE_MS", L"50");
    // The unsigned difference of two tick counts stays right even when the counter wraps between
    // them.
    DWORD start = ::GetTickCount();
    // The helper waits at most 60 seconds for the process. A server that never ended would give
    // STILL_ACTIVE, 259, as its exit code and fail here.
    EXPECT_EQ(0u, gdwRunUnlatcher(L"-Embedding"));
    EXPECT_LT(::GetTickCount() - start, 10000u);
    ::SetEnvironmentVariableW(L"TRV_UNLATCHER_STARTUP_MS", nullptr);
}

}  // namespace
