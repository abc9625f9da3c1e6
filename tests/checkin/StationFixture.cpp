/*
 * Builds one station for the check-in tests and takes it down again. SetUp puts hooks in place of
 * waits and message boxes, which record them in m_waits and m_boxes. OpenVault then makes the
 * vault, logs the wizard in through COM and opens the manager's logs; Record and Entry need that
 * vault and must come after it. TearDown lets go of the manager and the wizard's login before the
 * vault itself.
 */
#include "StationFixture.h"
#include "Bstr.h"
#include "checkin/CheckInMessage.h"
#include "util/LogFile.h"
#include "ApplicationId.h"
#include "vault/VaultHelper.h"

void StationFixture::SetUp()
{
    CheckInFixture::SetUp();
    gvUseFastUnlatcher();
    VaultHelper::mvSetSleepHook([this](DWORD ms) { m_waits.push_back(ms); });
    VaultHelper::mvSetMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
        m_boxes.push_back(text);
        return IDOK;
    });
    gvSetCheckInMessageHook([this](const std::wstring& text, UINT) {
        m_boxes.push_back(text);
        return IDOK;
    });
}

void StationFixture::TearDown()
{
    // The manager holds the logs, which point to m_mirror and whose files are deleted below, so it
    // has to go first.
    m_manager.reset();
    m_wizard.m_vault = nullptr;
    m_vault.reset();
    // The hooks capture this fixture and would outlive it if they were left in place.
    VaultHelper::mvSetSleepHook(nullptr);
    VaultHelper::mvSetMessageBoxHook(nullptr);
    gvSetCheckInMessageHook(nullptr);
    // Still empty when the test never opened a vault. The names below would then point to the root
    // of the drive.
    if (!m_logFolder.empty()) {
        for (const wchar_t* name : {L"\\main.log", L"\\errors.log"})
            ::DeleteFileW((m_logFolder + name).c_str());
        ::RemoveDirectoryW(m_logFolder.c_str());
    }
    CheckInFixture::TearDown();
}

void StationFixture::OpenVault(int documents, int apiMajor)
{
    m_vault = std::make_unique<TestVault>(L"Station", documents, apiMajor);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()));
    ASSERT_EQ(S_OK, ::OleRun(unknown.Get()));
    ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
    ASSERT_EQ(S_OK, vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(m_vault->Name()).Get(), 0));
    m_wizard.m_vault = vault;
    m_wizard.m_vaultName = m_vault->Name();

    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_logFolder = std::wstring(temp) + L"trv-checkin-logs-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                  std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(m_logFolder.c_str(), nullptr);
    // Only the main log feeds the mirror, so MirrorLines sees nothing of the errors log.
    m_manager->m_mainLog = std::make_unique<LogFile>(m_logFolder + L"\\main.log", &m_mirror, false);
    m_manager->m_errorsLog = std::make_unique<LogFile>(m_logFolder + L"\\errors.log", nullptr, false);
    ASSERT_TRUE(m_manager->m_mainLog->mbOpen());
    ASSERT_TRUE(m_manager->m_errorsLog->mbOpen());
}

upgrade::ConvFileInfo* StationFixture::Record(long id, bool checkOut)
{
    long versions = m_vault->LatestVersion(id);
    auto* record = m_manager->mpoAddRecord(id, static_cast<std::int16_t>(versions), m_vault->HomeFolder(id));
    record->folderPaths[record->folderId] = m_vault->LocalPath(id);
    auto f = m_vault->Store().moGetFile(id);
    record->name = f ? f->msName : L"";
    record->checkedOutHere = checkOut;
    if (checkOut)
        m_vault->CheckOut(id);
    return record;
}

BatchEntry StationFixture::Entry(long id, std::int16_t version)
{
    return m_manager->mEntry(id, version, m_vault->HomeFolder(id));
}

int StationFixture::MirrorLines(const std::wstring& part) const
{
    int n = 0;
    // Counts matches of the text, so two on one line count twice. The part must not be empty,
    // since the search position would then never advance.
    for (size_t at = m_mirror.find(part); at != std::wstring::npos; at = m_mirror.find(part, at + part.size()))
        ++n;
    return n;
}
