/*
 * Writes real work instruction files into a temporary folder and checks their names, the question
 * asked when names are taken, the detection of files in use, and the reading back by an agent. The
 * fixture replaces vault, clock and message boxes through global hooks, so names are predictable
 * and no dialog waits for a user. A test sets the lots or has them calculated, creates one file
 * per lot, then inspects the files and the wizard state. The hooks point into the fixture and must
 * be removed before it is destroyed.
 */
#include <memory>
#include "BatchingFixture.h"
#include "batching/BatchingText.h"
#include "batching/WorkInstructionSet.h"
#include "state/WizardState.h"
#include "TempFolder.h"
#include "util/FileUtil.h"
#include "wif/WifMessage.h"
#include "wif/WifSeams.h"
#include "wif/WifVault.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Answers with fixed values, so the tests need no vault connection.
class NamedVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override
    {
        name = L"Engineering";
        return true;
    }
    bool mbGetRootFolderPath(std::wstring& path) override
    {
        path = L"C:\\Vaults\\Eng";
        return true;
    }
    HRESULT mhGetUserId(const WizardUser&, int& id) override
    {
        id = 1;
        return S_OK;
    }
};

// The time the replaced clock returns. File names and the shared dictionary name carry it in
// hexadecimal, as 6512A3F0.
constexpr std::int64_t kStamp = 0x6512A3F0;

class WorkInstructionSetTest : public BatchingTest {
protected:
    void SetUp() override
    {
        gvSetWizard(&m_wizard);
        gvSetWifVault(std::make_shared<NamedVault>());
        gvSetWifClock([] { return kStamp; });
        gvSetWifMessageHook([](const std::wstring&, UINT) { return IDOK; });
        // Records each question and replies with m_answer, so a test picks the reply beforehand
        // and can also prove that nothing was asked.
        gvSetBatchingMessageHook([this](const std::wstring& text, UINT) {
            m_questions.push_back(text);
            return m_answer;
        });
        Add(1, 1);
        Add(2, 1, 'a');
        // Lots contain levels, and levels contain entries: the first lot has one level, the second
        // has two. The level counts come back later as the batch counts 1 and 2.
        manager.m_lots = {{{Entry(1, 1)}}, {{Entry(2, 1)}, {Entry(1, 1)}}};
        manager.m_workInstructionFileCount = 2;
        manager.m_workInstructionLocation = m_folder;
    }
    void TearDown() override
    {
        // The files go first, while the wizard and the hooks are still in place.
        manager.mvDeleteWorkInstructionFiles();
        for (const auto& f : m_extra)
            gbDeleteFile(f);
        gvSetBatchingMessageHook(nullptr);
        gvSetWifMessageHook(nullptr);
        gvSetWifClock(nullptr);
        gvSetWifVault(nullptr);
        gvSetWizard(nullptr);
    }
    // Builds the expected path independently of the code under test: kStamp and 2 give "Upgrade
    // 6512A3F0 Batch 2.wrkins" in the temporary folder.
    std::wstring Name(std::int64_t stamp, int n) const
    {
        wchar_t buffer[64];
        _snwprintf(buffer, 64, L"\\Upgrade %I64X Batch %d.wrkins", stamp, n);
        return m_folder + buffer;
    }

    UpgradeWizardState m_wizard;
    // Must stay declared before m_folder, which is initialised from it.
    TempFolder m_temp{L"batching-set"};
    const std::wstring m_folder = m_temp.Path();
    std::vector<std::wstring> m_questions;
    std::vector<std::wstring> m_extra;
    int m_answer = IDYES;
};

TEST_F(WorkInstructionSetTest, OneFilePerLotTheFirstBecomesCurrent)
{
    ASSERT_TRUE(manager.mbCreateWorkInstructionFiles());
    EXPECT_EQ(manager.m_newWorkInstructionFiles, (std::vector<std::wstring>{Name(kStamp, 1), Name(kStamp, 2)}));
    EXPECT_TRUE(gbFileExists(Name(kStamp, 1)));
    EXPECT_TRUE(gbFileExists(Name(kStamp, 2)));
    EXPECT_EQ(m_wizard.m_workInstructionPath, Name(kStamp, 1));
    EXPECT_EQ(manager.m_sharedFileDictionary, L"TV_6512A3F0");
    EXPECT_EQ(WorkInstructionFile::miGetBatchCount(Name(kStamp, 2)), 2);
    EXPECT_TRUE(m_questions.empty());

    manager.mvDeleteWorkInstructionFiles();
    EXPECT_FALSE(gbFileExists(Name(kStamp, 1)));
    EXPECT_TRUE(manager.m_newWorkInstructionFiles.empty());
}

// Every stamp the name search tries is taken: the question names the file in
// the way; Yes writes the set over it, No writes nothing.
TEST_F(WorkInstructionSetTest, NoFreeNamesAsksBeforeReplacing)
{
    // Only the Batch 1 name is occupied for each stamp, so one taken name must be enough to rule
    // out the whole set. The stamps run from 6512A3F0 to 6512A4B7.
    for (int k = 0; k < 200; ++k) {
        m_extra.push_back(Name(kStamp + k, 1));
        HANDLE h = ::CreateFileW(m_extra.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ::CloseHandle(h);
    }
    // The last stamp tried is the one the question names and the one a Yes writes to.
    const std::wstring taken = Name(kStamp + 199, 1);
    m_answer = IDNO;
    EXPECT_FALSE(manager.mbCreateWorkInstructionFiles());
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0].find(L"Failed to generate unique filenames for the work instruction files."), 0u);
    EXPECT_NE(m_questions[0].find(L"\r\n\r\n" + taken), std::wstring::npos);
    EXPECT_FALSE(gbFileExists(Name(kStamp + 199, 2)));

    m_answer = IDYES;
    ASSERT_TRUE(manager.mbCreateWorkInstructionFiles());
    EXPECT_EQ(manager.m_newWorkInstructionFiles, (std::vector<std::wstring>{taken, Name(kStamp + 199, 2)}));
    // The placeholder was created empty, so a batch count of 1 shows that the first lot was really
    // written over it.
    EXPECT_EQ(WorkInstructionFile::miGetBatchCount(taken), 1);
    EXPECT_EQ(WorkInstructionFile::miGetBatchCount(Name(kStamp + 199, 2)), 2);
    EXPECT_EQ(m_wizard.m_workInstructionPath, taken);
}

// A set a station has taken up is named; only our own lock and a set as the
// coordinator wrote it leave it free to be written anew.
TEST_F(WorkInstructionSetTest, HeldFileIsTheFirstAStationTookUp)
{
    m_wizard.m_computerName = WorkInstructionFile::msGetComputerName();
    struct Case {
        const char* what;
        int file;                      // 0: none changed
        const wchar_t* lockOwner;      // written into the file's lock file, null for none
        int exitCode;                  // -1: left
        const wchar_t* lastWorkstation;  // null: left
        bool held;
    };
    const std::wstring self = WorkInstructionFile::msGetComputerName();
    const Case cases[] = {
        {"as written", 0, nullptr, -1, nullptr, false},
        {"locked here", 1, self.c_str(), -1, nullptr, false},
        {"locked by another computer", 2, L"STATION7", -1, nullptr, true},
        {"lock without a readable owner", 2, L"", -1, nullptr, true},
        {"cancelled run", 2, nullptr, 2, nullptr, true},
        {"finished run", 1, nullptr, 1, nullptr, true},
        {"another last workstation", 2, nullptr, -1, L"STATION7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.mvDeleteWorkInstructionFiles();
        // Each case starts from a newly written set. The clock stands still, so the names are the
        // same every time once the previous set is deleted.
        ASSERT_TRUE(manager.mbCreateWorkInstructionFiles());
        // The file number counts from 1; 0 leaves the name empty, and nothing is changed in that
        // case.
        const std::wstring name = c.file ? manager.m_newWorkInstructionFiles.at(c.file - 1) : std::wstring();
        if (c.lockOwner) {
            const std::wstring lock = WorkInstructionFile::msGetLockFilePath(name);
            // CREATE_NEW fails if a lock file is already there, so one left by an earlier case
            // cannot go unnoticed.
            HANDLE h = ::CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            // The owner is written as UTF-16 with its terminator: "STATION7" takes (8 + 1) * 2 =
            // 18 bytes. An empty owner writes 0 bytes and leaves an empty lock file.
            DWORD written = 0;
            ::WriteFile(h, c.lockOwner, static_cast<DWORD>((wcslen(c.lockOwner) + (*c.lockOwner ? 1 : 0)) * 2), &written,
                        nullptr);
            ::CloseHandle(h);
            // Noted for TearDown in case an assertion leaves the test before the deletion at the
            // end of the loop.
            m_extra.push_back(lock);
        }
        if (c.exitCode >= 0)
            WorkInstructionFile::mvSetExitCode(name, c.exitCode);
        if (c.lastWorkstation)
            ::WritePrivateProfileStringW(L"Progress", L"Last workstation", c.lastWorkstation, name.c_str());
        EXPECT_EQ(gsFindHeldWorkInstructionFile(manager), c.held ? name : std::wstring());
        if (c.lockOwner)
            gbDeleteFile(WorkInstructionFile::msGetLockFilePath(name));
    }
}

// The coordinator's second lot read back by an agent: its levels become the
// agent's internal batches, less the document its analysis no longer found.
TEST_F(WorkInstructionSetTest, AgentRunsTheLotTheCoordinatorWrote)
{
    Reset();
    // Builds two chains, 1 to 11 to 21 and 2 to 12 to 22, where each document refers to the next.
    for (std::int32_t main : {1, 2}) {
        Add(main, 1, 'a');
        Add(main + 10, 1);
        Add(main + 20, 1);
        Ref(main, 1, main + 10, 1);
        Ref(main + 10, 1, main + 20, 1);
    }
    Add(5, 1);  // used by both main files
    Ref(1, 1, 5, 1);
    Ref(2, 1, 5, 1);
    manager.m_checkInComment = L"Upgrade";
    manager.m_logFolder = L"C:\\Logs";
    m_wizard.m_vaultName = L"Engineering";
    ASSERT_TRUE(gbCalcBatches(manager, host));
    ASSERT_EQ(manager.m_lots.size(), 2u);
    ASSERT_TRUE(manager.mbCreateWorkInstructionFiles());
    const std::wstring second = manager.m_newWorkInstructionFiles.at(1);

    // The agent gets its own manager and wizard, so what it knows about the lot has to come from
    // the file.
    TestUpgradeMgr agent;
    UpgradeWizardState agentWizard;
    gvSetWizard(&agentWizard);
    agentWizard.m_workInstructionPath = second;
    ASSERT_EQ(WorkInstructionFile(&agent, second).mbLoad(), 1);
    ASSERT_EQ(agent.m_lots.size(), 1u);
    EXPECT_EQ(Describe(agent.m_lots[0]), Describe(manager.m_lots[1]));
    // The agent's analysis found every document but 22.
    agent.m_recordsOwned = true;
    for (const auto& [id, record] : manager.m_files) {
        if (id == 22)
            continue;
        // Copies keep the agent's changes away from the coordinator's records. The shared flag is
        // cleared so that finding it set on document 5 later proves the agent's preparation set
        // it.
        auto* copy = new CUpgradeMgr::_CONVFILEINFO(*record);
        copy->shared = false;
        agent.m_files[id] = copy;
    }
    FakeBatchingHost agentHost;
    agentHost.manager = &agent;
    ASSERT_TRUE(gbPrepareAgentBatches(agent, agentHost, second));
    // The second lot without 22: document 12 and the shared 5 come before 2, which refers to both.
    EXPECT_EQ(Describe(agent.m_internalBatches), "12.1,5.1,2.1");
    EXPECT_TRUE(agent.m_files[5]->shared);
    EXPECT_EQ(agent.m_sharedFileDictionary, manager.m_sharedFileDictionary);
    // agentWizard ends with this scope, so the global pointer goes back to the fixture's wizard
    // before TearDown deletes the files.
    gvSetWizard(&m_wizard);
}

}  // namespace
