// Installed release, executable path, build name and add-in warning against
// the installed CAD products and the registry.
#include <gtest/gtest.h>
#include <windows.h>
#include <msi.h>
#include <filesystem>
#include <state/WizardState.h>
#include <util/KazRegistry.h>
#include "CadTestManager.h"
#include "CadTestSupport.h"

namespace {

// Creates HKLM/HKCU keys for one test and deletes them afterwards.
class ScopedKeys {
public:
    ~ScopedKeys()
    {
        // Only paths passed to Own are deleted, with all their subkeys. The result is ignored, so
        // a key the test has already removed or never created does no harm.
        for (auto& [root, path] : m_keys) ::RegDeleteTreeW(root, path.c_str());
    }
    // Creates the key with its parents if needed. A failed ASSERT leaves only this helper, not the
    // calling test, which then goes on without the value. Writing below HKEY_LOCAL_MACHINE needs
    // elevated rights.
    void Set(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
    {
        HKEY key;
        ASSERT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    // A null name writes the key's default value, which is where the add-in test below puts its
    // enabled flag.
    void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value)
    {
        HKEY key;
        ASSERT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        ::RegCloseKey(key);
    }
    // The key (and its subkeys) is deleted at the end.
    void Own(HKEY root, const std::wstring& path) { m_keys.emplace_back(root, path); }

private:
    std::vector<std::pair<HKEY, std::wstring>> m_keys;
};

TEST(CadRelease, InstalledReleasesComeFromTheInstallerAndAnSdkAloneDoesNotCount)
{
    // Needs a machine where both of these releases are installed; a release that is found adds no
    // message.
    for (int year : {2024, 2026}) {
        CTestCadMgr mgr(year);
        EXPECT_TRUE(mgr.mbIsTargetVersionInstalled()) << year;
        EXPECT_TRUE(mgr.mvMessages.empty());
    }
    // This machine has only "Vortan 2025 API SDK" of 2025.
    CTestCadMgr sdk(2025);
    EXPECT_FALSE(sdk.mbIsTargetVersionInstalled());
    ASSERT_EQ(sdk.mvMessages.size(), 1u);
    EXPECT_EQ(sdk.mvMessages[0], L"VORTAN 2025 installation is not found in this computer.");
    CTestCadMgr none(2013);
    EXPECT_FALSE(none.mbIsTargetVersionInstalled());
}

// A product whose installer record cannot be queried is passed over: the
// products after it still count, and it does not, whatever its name says.
TEST(CadRelease, AProductThatCannotBeQueriedIsSkippedAndTheScanGoesOn)
{
    // Machine products enumerate first, in key order: this one before every
    // installed product. Its assignment type does not fit the ten characters
    // the scan has room for, so that query fails.
    const std::wstring product = L"{00000000-0000-0000-0000-000000000000}";
    const std::wstring key = L"Software\\Classes\\Installer\\Products\\00000000000000000000000000000000";
    ScopedKeys keys;
    // Registered before anything is written, so the key is removed even if an assertion ends the
    // test early.
    keys.Own(HKEY_LOCAL_MACHINE, key);
    keys.Set(HKEY_LOCAL_MACHINE, key, L"ProductName", L"VORTAN 2013");
    keys.Set(HKEY_LOCAL_MACHINE, key, L"Assignment", L"longer than ten characters");
    // Room for the 38 characters of a product code in braces and the terminating null.
    wchar_t first[39] = {};
    ASSERT_EQ(::MsiEnumProductsW(0, first), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(product, first) << "the unreadable product is not the first one scanned";
    // The same room as the scan has. The text written above has 26 characters, so the query must
    // fail here exactly as it does there.
    wchar_t assignment[10];
    DWORD size = ARRAYSIZE(assignment);
    ASSERT_NE(::MsiGetProductInfoW(first, INSTALLPROPERTY_ASSIGNMENTTYPE, assignment, &size),
              static_cast<UINT>(ERROR_SUCCESS));

    // This release is enumerated after the unreadable product, so finding it proves the scan did
    // not stop at the failure.
    CTestCadMgr installed(2026);
    EXPECT_TRUE(installed.mbIsTargetVersionInstalled());
    EXPECT_TRUE(installed.mvMessages.empty());
    // The product's name would fit this year, but the failed query has to exclude it.
    CTestCadMgr named(2013);
    EXPECT_FALSE(named.mbIsTargetVersionInstalled());
}

TEST(CadRelease, ExecutablePathFromTheInstallationKey)
{
    CTestCadMgr installed(2026);
    // Starts with old text to show that the call replaces it.
    std::wstring path = L"stale";
    ASSERT_TRUE(installed.mbGetCadExePath(path));
    // Compares the files themselves and not the spelling, so differences in case or short names do
    // not matter.
    EXPECT_TRUE(std::filesystem::equivalent(path, gsCadStandInFolder() + L"\\VORTAPP.exe")) << path;

    ScopedKeys keys;
    keys.Own(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2013");
    keys.Own(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2014");
    keys.Own(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2015");
    // Three releases cover three cases. 2013 has only the folder value, which serves as the
    // fallback; 2014 has an empty location beside a usable folder; 2015 has a location with an
    // environment variable and a trailing backslash.
    keys.Set(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2013\\Setup", L"VORTAN Folder", L"C:\\Old");
    keys.Set(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2014\\Setup", L"VORTAN Location", L"");
    keys.Set(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2014\\Setup", L"VORTAN Folder", L"C:\\Unused");
    keys.Set(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2015\\Setup", L"VORTAN Location", L"%SystemRoot%\\Vortan\\",
             REG_EXPAND_SZ);

    CTestCadMgr folderOnly(2013);
    ASSERT_TRUE(folderOnly.mbGetCadExePath(path));
    EXPECT_EQ(path, L"C:\\Old\\VORTAPP.exe");
    // An empty location is read, so the folder value is not, and there is no path.
    CTestCadMgr empty(2014);
    EXPECT_FALSE(empty.mbGetCadExePath(path));
    EXPECT_EQ(path, L"");
    CTestCadMgr expand(2015);
    ASSERT_TRUE(expand.mbGetCadExePath(path));
    EXPECT_EQ(path.find(L'%'), std::wstring::npos) << path;
    // The expected ending is 19 characters long: 8 for "\Vortan\" and 11 for the program name. The
    // backslash already at the end of the location must not be doubled.
    EXPECT_EQ(path.substr(path.size() - 19), L"\\Vortan\\VORTAPP.exe");
    CTestCadMgr missing(2016);
    EXPECT_FALSE(missing.mbGetCadExePath(path));
}

TEST(CadRelease, BuildDetectionStartsQuietlyAndMarksTheBuildDetected)
{
    ComInit com;
    CadTestFolder folder(L"build");
    UpgradeWizardState wizard;
    // The manager reports to the wizard through this global pointer, so it is set before the first
    // manager is made and cleared at the end, while the local wizard still exists.
    gvSetWizard(&wizard);
    {
        folder.Control({L"build.tag=b3"});
        CTestCadMgr mgr(2026);
        EXPECT_FALSE(wizard.m_cadBuildDetected);
        mgr.mvDetectCadBuild();
        EXPECT_TRUE(wizard.m_cadBuildDetected);
        // The year comes from the started release and the rest from the tag set above: "b3"
        // becomes BETA 3.
        EXPECT_EQ(mgr.m_cadBuildName, L"VORTAN 2026 BETA 3");
        EXPECT_FALSE(mgr.mpoGetCadApp());
        // Exactly one process may be started. Its id then filters the later calls, so that only
        // calls to this instance count.
        auto created = folder.Calls(L"Create");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(folder.Calls(L"PutVisible", created[0].miPid).size(), 1u);
        // Detection must also end the process it started. Exit takes time after the last reference
        // is gone, hence the wait of up to ten seconds.
        EXPECT_TRUE(gbWaitProcessGone(created[0], 10000));
    }
    {
        // A release that cannot start still counts as detected, with no name.
        CTestCadMgr mgr(2027);
        EXPECT_FALSE(wizard.m_cadBuildDetected);  // a new manager clears it
        // A leftover name shows that a failed start clears the field and does not keep the
        // previous result.
        mgr.m_cadBuildName = L"old";
        mgr.mvDetectCadBuild();
        EXPECT_TRUE(wizard.m_cadBuildDetected);
        EXPECT_EQ(mgr.m_cadBuildName, L"");
    }
    gvSetWizard(nullptr);
}

TEST(CadRelease, EnabledAddInsAndStartupApplicationsAreListedInLogicalOrder)
{
    ScopedKeys keys;
    const std::wstring common = L"Software\\VORTAN\\AddIns";
    const std::wstring release = L"Software\\VORTAN\\VORTAN 2019\\AddIns";
    const std::wstring startup = L"Software\\VORTAN\\Startup\\Applications";
    keys.Own(HKEY_LOCAL_MACHINE, common);
    keys.Own(HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\VORTAN 2019");
    keys.Own(HKEY_CURRENT_USER, L"Software\\VORTAN\\Startup");
    // Enabled means a default value of 1 in the add-in's key. {B} has 0 and must not be listed
    // despite its title.
    keys.SetDword(HKEY_LOCAL_MACHINE, common + L"\\{A}", nullptr, 1);
    keys.Set(HKEY_LOCAL_MACHINE, common + L"\\{A}", L"Title", L"Tool 10");
    keys.SetDword(HKEY_LOCAL_MACHINE, common + L"\\{B}", nullptr, 0);
    keys.Set(HKEY_LOCAL_MACHINE, common + L"\\{B}", L"Title", L"Disabled");
    keys.SetDword(HKEY_LOCAL_MACHINE, common + L"\\{C}", nullptr, 1);
    keys.Set(HKEY_LOCAL_MACHINE, common + L"\\{C}", L"Title", L"Tool 9");
    // Enabled but without a title, so there is nothing to show and it stays out of the message.
    keys.SetDword(HKEY_LOCAL_MACHINE, common + L"\\{D}", nullptr, 1);  // no title
    // Add-ins of one release sit under that release's own key and are merged with the common ones.
    keys.SetDword(HKEY_LOCAL_MACHINE, release + L"\\{E}", nullptr, 1);
    keys.Set(HKEY_LOCAL_MACHINE, release + L"\\{E}", L"Title", L"Checker");
    // For startup applications the subkey's own name is listed; the value only serves to create
    // the key. This one must be left out of the message, while Runner appears in it.
    keys.Set(HKEY_CURRENT_USER, startup + L"\\GlimmerHelper", L"x", L"1");
    keys.Set(HKEY_CURRENT_USER, startup + L"\\Runner", L"x", L"1");

    CTestCadMgr mgr(2019);
    mgr.mvWarnEnabledAddIns();
    ASSERT_EQ(mgr.mvMessages.size(), 1u);
    // Entries from all three places form one sorted list, not one block per source, and Tool 9
    // comes before Tool 10 although it was written later.
    EXPECT_EQ(mgr.mvMessages[0],
              L"Detected currently enabled VORTAN add-ins. None of the following will be used during upgrade "
              L"process:\n\nChecker\r\nRunner\r\nTool 9\r\nTool 10\r\n");

    // Nothing enabled: no message.
    CTestCadMgr other(2018);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, common.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, startup.c_str());
    // The 2019 key with its enabled Checker still exists here, so silence also shows that another
    // release's add-ins are not counted.
    other.mvWarnEnabledAddIns();
    EXPECT_TRUE(other.mvMessages.empty());
}

} // namespace
