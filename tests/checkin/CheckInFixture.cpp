/*
 * Gives each check-in test a known wizard, comment and batch stamp, records waits instead of
 * sleeping, and clears the global hooks and the registry value afterwards.
 */
#include "CheckInFixture.h"
#include "UniqueHandle.h"

void gvSetReuseCount(std::optional<DWORD> value)
{
    UniqueHKey key;
    // Writing below HKEY_LOCAL_MACHINE normally needs elevated rights. A failed assertion here
    // returns from this helper only, not from its caller.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", 0, nullptr, 0, KEY_WRITE,
                                               nullptr, key.Put(), nullptr));
    if (value)
        ::RegSetValueExW(key.Get(), L"TRVTCheckIn_ReuseBatchCount", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    else
        ::RegDeleteValueW(key.Get(), L"TRVTCheckIn_ReuseBatchCount");
}

void CheckInFixture::SetUp()
{
    m_wizard.m_vaultName = L"CheckInTest";
    gvSetWizard(&m_wizard);
    m_manager->m_checkInComment = L"Upgraded";
    m_manager->m_batchStamp = 1;  // the first internal batch of a run
    grArchiveTiming().fnSleep = [this](DWORD ms) { m_waits.push_back(ms); };
    gvSetReuseCount(std::nullopt);
}

void CheckInFixture::TearDown()
{
    m_manager.reset();  // releases the server object before COM goes
    grArchiveTiming().fnSleep = nullptr;
    gvSetWizard(nullptr);
    gvSetReuseCount(std::nullopt);
}
