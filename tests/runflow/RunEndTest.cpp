#include "RunFixture.h"
#include "util/FileUtil.h"
#include "wif/WifSeams.h"
#include "wif/WifVault.h"
#include "wif/WorkInstructionFile.h"

namespace {

class FixedWifVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override { name = L"Vault"; return true; }
    bool mbGetRootFolderPath(std::wstring& path) override { path = L"C:\\Vault"; return true; }
    HRESULT mhGetUserId(const WizardUser&, int& id) override { id = 1; return S_OK; }
};

// The end of a run that did not complete, on a real work instruction file.
class RunEndTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        gvSetWifVault(std::make_shared<FixedWifVault>());
        gvSetWifMoveRetryDelay(1);
        mvOpenMainLog();
        path = wizard.m_workInstructionPath;
        mpoAddRecord(1, L"a.vtnprt");
        mpoAddRecord(2, L"b.vtnprt");
        manager->m_internalBatches = {{moEntry(1)}, {moEntry(2)}};
        // As the coordinator wrote it: exit code 0, nothing converted yet.
        ASSERT_TRUE(WorkInstructionFile(manager, path).mbSave(manager->m_internalBatches));
        ASSERT_EQ(WorkInstructionFile::miGetExitCode(path), 0);
        ASSERT_TRUE(WorkInstructionFile::mbLock(path));
        // The first batch was converted before the run stopped.
        manager->m_internalBatches[0][0].second.converted = true;
        manager->m_internalBatches[0][0].second.processed = true;
    }

    void TearDown() override
    {
        gvSetWifVault(nullptr);
        gvSetWifMoveRetryDelay(200);
        ::DeleteFileW(WorkInstructionFile::msGetLockFilePath(path).c_str());
        ::DeleteFileW(path.c_str());
        RunTest::TearDown();
    }

    std::wstring msRemembered()
    {
        std::wstring remembered;
        WorkInstructionFile::mbGetRememberedPath(remembered);
        return remembered;
    }

    // The saved progress marks the converted entry of the first batch.
    bool mbProgressSaved() { return msReadNarrow(path).find(L"\n1 10 1 1=") != std::wstring::npos; }

    std::wstring path;
};

TEST_F(RunEndTest, ExitCodesTwoToFourOnTheirPaths)
{
    struct Case {
        const char* name;
        bool cancelledByUser;
        int answer;
        int exitCode;
        bool saved;
        const wchar_t* logLine;
        bool unreachedIsError;  // the second batch's file, never reached, listed as failed
    };
    const Case cases[] = {
        {"cancelled by the user", true, IDOK, 2, true, L"Conversion aborted by user.", false},
        {"failed, Retry", false, IDRETRY, 3, true, L"The upgrade utility has terminated unexpectedly.", true},
        {"failed, Cancel", false, IDCANCEL, 4, false, L"The upgrade utility has terminated unexpectedly.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mirror.clear();
        boxes.clear();
        titles.clear();
        WorkInstructionFile::mbForgetRememberedPath();
        ASSERT_TRUE(WorkInstructionFile(manager, path).mbSave({{moEntry(1)}, {moEntry(2)}}));
        if (!WorkInstructionFile::mbIsLocked(path)) {
            ASSERT_TRUE(WorkInstructionFile::mbLock(path));
        }
        boxAnswer = c.answer;

        manager->mvHandleFailedRun(c.cancelledByUser);

        EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), c.exitCode);
        EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
        // The summary comes first, then the line of the end.
        const std::size_t summary = muAt(mirror, L"Total of 2 files processed:");
        const std::size_t end = muAt(mirror, c.logLine);
        EXPECT_LT(summary, end);
        EXPECT_EQ(mirror.find(L" files failed to convert.") != std::wstring::npos, c.unreachedIsError) << mirror;
        EXPECT_EQ(mirror.find(L"Error found in") != std::wstring::npos, c.unreachedIsError) << mirror;
        EXPECT_EQ(mirror.find(L"b.vtnprt - Version 1") != std::wstring::npos, c.unreachedIsError) << mirror;
        EXPECT_EQ(msRemembered(), c.saved ? path : std::wstring());
        EXPECT_EQ(titles, c.saved ? std::vector<std::wstring>{L"Performing Cleanup"} : std::vector<std::wstring>{});
        EXPECT_EQ(mbProgressSaved(), c.saved);
        if (c.cancelledByUser) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
            EXPECT_EQ(boxes[0].caption, L"Traviso Tool");
            EXPECT_EQ(boxes[0].text.rfind(L"The upgrade utility has terminated unexpectedly.\nClick Retry", 0), 0u);
        }
    }
    WorkInstructionFile::mbForgetRememberedPath();
}

// Another station's lock stays where it is.
TEST_F(RunEndTest, ForeignLockIsLeftAlone)
{
    ASSERT_TRUE(WorkInstructionFile::mbUnlock(path));
    const std::wstring lock = WorkInstructionFile::msGetLockFilePath(path);
    HANDLE h = ::CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const wchar_t other[] = L"OTHERSTATION";
    DWORD written = 0;
    ::WriteFile(h, other, sizeof other, &written, nullptr);
    ::CloseHandle(h);
    boxAnswer = IDCANCEL;
    manager->mvHandleFailedRun(false);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
    EXPECT_TRUE(gbFileExists(lock));
}

// A save that fails leaves the file as it was; the run then records code 4,
// not a saved progress, and no restart is offered for it.
TEST_F(RunEndTest, FailedSaveRecordsNotSaved)
{
    WorkInstructionFile::mbForgetRememberedPath();
    // A reader that does not let the file be replaced (but lets it be written).
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    manager->mvHandleFailedRun(true);
    ::CloseHandle(reader);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
    EXPECT_EQ(msRemembered(), std::wstring());
    EXPECT_FALSE(mbProgressSaved());
}

}  // namespace
