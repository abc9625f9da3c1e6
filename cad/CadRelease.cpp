// CVNUpgradeMgr: installed release, build name, executable path, add-in
// warning, display name and the target year.
#include "VNUpgradeMgr.h"
#include <msi.h>
#include <shlwapi.h>
#include <algorithm>
#include <Bstr.h>
#include "util/Str.h"
#include "util/Text.h"
#include "state/WizardState.h"
#include "util/KazRegistry.h"
#include "util/TranslatedFormat.h"

namespace {

std::wstring gsUpper(std::wstring s)
{
    ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

bool gbEqualNoCase(const std::wstring& a, const wchar_t* b)
{
    // The -1 lets the call measure b up to its terminator; the comparison is ordinal, so the
    // user's language plays no part.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// Appends the "Title" of each subkey whose default value is the DWORD 1.
void gvCollectEnabledAddIns(KazRegistry& key, bool view64, std::vector<std::wstring>& list)
{
    for (int i = 0; i < key.miGetSubKeyCount(); ++i) {
        std::wstring name;
        if (!key.mbEnumKey(static_cast<DWORD>(i), &name)) continue;
        KazRegistry sub;
        // The subkey is opened under the same registry view as the caller's key.
        sub.mvSetView(view64 ? KazRegistry::k64BitView : KazRegistry::k32BitView);
        if (!sub.mbOpen(key.mhGetKey(), name.c_str(), KEY_READ)) continue;
        DWORD enabled = 0;
        std::wstring title;
        // An enabled add-in without a readable Title is left out, since the list holds only names
        // that can be shown.
        if (sub.mbGetDWORD(nullptr, enabled) && enabled == 1 && sub.mbGetString(L"Title", title)) list.push_back(title);
    }
}

} // namespace

std::int32_t CVNUpgradeMgr::miGetTargetVersion() { return m_targetYear; }

void CVNUpgradeMgr::mvSetTargetVersion(std::int32_t year) { m_targetYear = year; }

std::wstring CVNUpgradeMgr::msGetTargetDisplayName() { return gsFormat(L"VORTAN %d", m_targetYear); }

// Constant, so the registry view chosen in this file depends on m_registryView64 alone.
bool gbIs64BitWindows() { return true; }

// Orders runs of digits by their value, so "Tool 2" comes before "Tool 10". Equal titles give
// false, as std::sort requires of a strict order.
bool gbCompareTitlesLogical(const std::wstring& a, const std::wstring& b)
{
    return ::StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
}

// Searches the product names Windows Installer lists for the target year, and shows the error box
// itself when none matches.
bool CVNUpgradeMgr::mbIsTargetVersionInstalled()
{
    std::wstring release = gsFormat(L"VORTAN %d", m_targetYear);
    std::wstring sdk = release + L" API SDK";
    bool found = false;
    // A product code is a GUID of 38 characters, braces included, plus the terminator.
    wchar_t code[39];
    for (DWORD index = 0; ::MsiEnumProductsW(index, code) == ERROR_SUCCESS; ++index) {
        // A product that cannot be queried is skipped; the scan goes on.
        wchar_t assignment[10];
        DWORD size = ARRAYSIZE(assignment);
        // Only the success of this query counts; the assignment type itself is not looked at.
        if (::MsiGetProductInfoW(code, INSTALLPROPERTY_ASSIGNMENTTYPE, assignment, &size) != ERROR_SUCCESS) continue;
        BOOL elevated = FALSE;
        if (::MsiIsProductElevatedW(code, &elevated) != ERROR_SUCCESS) continue;
        std::wstring name(260, L'\0');
        size = static_cast<DWORD>(name.size());
        UINT r = ::MsiGetProductInfoW(code, INSTALLPROPERTY_PRODUCTNAME, name.data(), &size);
        if (r == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA size holds the length without the terminator, hence the one more:
            // a name of 300 characters gets a buffer of 301.
            name.assign(size + 1, L'\0');
            size = static_cast<DWORD>(name.size());
            r = ::MsiGetProductInfoW(code, INSTALLPROPERTY_PRODUCTNAME, name.data(), &size);
        }
        if (r != ERROR_SUCCESS) continue;
        name.resize(size);
        // The texts searched for are in capitals already, so raising the name makes the search
        // ignore case.
        name = gsUpper(name);
        // The SDK's name contains the release's name and has to be ruled out: for 2021, a product
        // "VORTAN 2021 API SDK" alone does not count as an installation.
        if (name.find(release) != std::wstring::npos && name.find(sdk) == std::wstring::npos) found = true;
    }
    if (!found)
        miShowMessage(gsFormat(gsTranslatedFormat(72, L"VORTAN %d installation is not found in this computer.").c_str(),
                                  m_targetYear),
                      MB_OK | MB_ICONERROR);
    return found;
}

// Builds the path from the Setup key of the target release. On failure path is left empty; on
// success the file itself has not been checked for existence.
bool CVNUpgradeMgr::mbGetCadExePath(std::wstring& path)
{
    path.clear();
    KazRegistry key;
    key.mvSetView(gbIs64BitWindows() && m_registryView64 ? KazRegistry::k64BitView : KazRegistry::k32BitView);
    std::wstring subkey = gsFormat(L"VORTAN %d\\Setup", m_targetYear);
    if (!key.mbOpenLocalMachineSoftware(L"VORTAN", subkey.c_str(), KEY_READ)) return false;
    std::wstring folder;
    // The second value is read only when the first cannot be.
    if (!key.mbGetString(L"VORTAN Location", folder) && !key.mbGetString(L"VORTAN Folder", folder)) return false;
    if (folder.empty()) return false;
    if (folder.back() != L'\\') folder += L'\\';
    path = folder + L"VORTAPP.exe";
    return true;
}

// Reads the text by position: characters 2 to 5 are the year, 6 is skipped and the tag starts at
// 7. "xx2021-pr1" gives the year "2021" and the tag "pr1", split into "pr" and "1", so the result
// is "VORTAN 2021 PRE RELEASE 1". An unknown tag adds nothing to the year.
std::wstring gsCadBuildName(const std::wstring& text)
{
    // Build texts shorter than the layout give what they hold.
    std::wstring year = text.size() > 2 ? text.substr(2, 4) : std::wstring();
    std::wstring tag = text.size() > 7 ? text.substr(7) : std::wstring();
    std::wstring name = L"VORTAN " + year;
    if (tag.empty()) return name;
    // A tag of one character leaves an empty head, which matches none of the cases below.
    std::wstring head = tag.substr(0, tag.size() - 1);
    wchar_t last = tag.back();
    if (gbEqualNoCase(head, L"a")) name += L" ALPHA ";
    else if (gbEqualNoCase(head, L"b")) name += std::wstring(L" BETA ") + last;
    else if (gbEqualNoCase(head, L"pr")) name += std::wstring(L" PRE RELEASE ") + last;
    return name;
}

// Starts the CAD application, asks it for its release and closes it again. When the start or the
// call fails, m_cadBuildName ends up empty.
void CVNUpgradeMgr::mvDetectCadBuild()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    std::wstring cadPath = wizard ? wizard->m_cadProgramPath : std::wstring();
    std::wstring name;
    if (mbStartCadApp(cadPath.c_str(), false, true)) {
        Bstr build, revision, date;
        m_lastLabel = L"GetReleaseInfo()";
        bool answered = false;
        {
            // The inner block ends the watch before mbCloseCadApp runs.
            WatchedCadCalls watched(*this);
            answered = m_cadApp && SUCCEEDED(m_cadApp->GetReleaseInfo(build.Put(), revision.Put(), date.Put()));
        }
        if (answered) name = gsCadBuildName(build.Str());
        mbCloseCadApp(false);
    }
    // Set after a failed attempt too: the flag says that detection has run, not that a name was
    // found.
    if (wizard) wizard->m_cadBuildDetected = true;
    m_cadBuildName = name;
}

// Gathers add-ins from two machine-wide keys and the user's startup key into one message. A key
// that cannot be opened is passed over, and an empty list shows nothing.
void CVNUpgradeMgr::mvWarnEnabledAddIns()
{
    std::vector<std::wstring> list;
    bool view64 = gbIs64BitWindows() && m_registryView64;
    auto open = [&](KazRegistry& key, HKEY root, const std::wstring& subkey) {
        key.mvSetView(view64 ? KazRegistry::k64BitView : KazRegistry::k32BitView);
        return key.mbOpen(root, subkey.c_str(), KEY_READ);
    };
    KazRegistry common;
    if (open(common, HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\AddIns")) gvCollectEnabledAddIns(common, view64, list);
    KazRegistry release;
    if (open(release, HKEY_LOCAL_MACHINE, L"Software\\VORTAN\\" + msGetTargetDisplayName() + L"\\AddIns"))
        gvCollectEnabledAddIns(release, view64, list);
    KazRegistry startup;
    if (open(startup, HKEY_CURRENT_USER, L"Software\\VORTAN\\Startup\\Applications")) {
        for (int i = 0; i < startup.miGetSubKeyCount(); ++i) {
            std::wstring name;
            // Startup entries are listed by key name, without a look at their values. The prefix
            // test is case-sensitive, and names shorter than seven characters simply do not match
            // it.
            if (startup.mbEnumKey(static_cast<DWORD>(i), &name) && name.compare(0, 7, L"Glimmer") != 0)
                list.push_back(name);
        }
    }
    if (list.empty()) return;
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::sort(list.begin(), list.end(), gbCompareTitlesLogical);
    std::wstring text = gsText(103, L"Detected currently enabled VORTAN add-ins. None of the following will be used "
                                       L"during upgrade process:\n\n");
    for (const auto& entry : list) text += entry + L"\r\n";
    miShowMessage(text, MB_OK);
}
