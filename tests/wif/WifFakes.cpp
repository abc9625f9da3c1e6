/*
 * Supplies one known upgrade run in two forms, as filled objects and as the golden file's text, so
 * that tests can check saving and loading against it. The constructor publishes the fixture's
 * wizard and vault through global setters, and MakeGoldenRun fills them together with the manager.
 * Tests edit text with LF line ends; ToFileBytes turns it into the CR CR LF of the disk form when
 * WriteVariant stores it, and LoadFresh reads the result into separate objects.
 */
#include "WifFakes.h"
#include "wif/WorkInstructionFile.h"

upgrade::ConvFileInfo* FakeUpgradeMgr::AddFile(std::int32_t documentId, int versions)
{
    auto* record = new upgrade::ConvFileInfo();
    record->documentId = documentId;
    record->versions.resize(static_cast<size_t>(versions));
    m_files[documentId] = record;
    m_recordsOwned = true;
    return record;
}

// The position comes from pointer arithmetic, so user must be the element inside the wizard's
// vector and not a copy: &m_users[2] gives index 2 and, in the golden run, id 12. A failing
// m_userError is answered first and leaves id untouched.
HRESULT FakeWifVault::mhGetUserId(const WizardUser& user, int& id)
{
    if (FAILED(m_userError))
        return m_userError;
    size_t index = static_cast<size_t>(&user - m_wizard->m_users.data());
    if (index >= m_userIds.size())
        return E_INVALIDARG;
    id = m_userIds[index];
    return S_OK;
}

WifFileTest::WifFileTest()
{
    m_vault->m_wizard = &m_wizard;
    gvSetWizard(&m_wizard);
    gvSetWifVault(m_vault);
}

WifFileTest::~WifFileTest()
{
    // The globals refer to members of this fixture, so they are cleared before those members are
    // destroyed.
    gvSetWifVault(nullptr);
    gvSetWizard(nullptr);
}

std::vector<CUpgradeMgr::Batch> WifFileTest::MakeGoldenRun()
{
    FakeUpgradeMgr& m = *m_mgr;
    m.mvSetTargetVersion(2025);
    m.mvSetPathsAndComment(L"C:\\CAD\\vortan.exe", L"C:\\Vaults\\Eng\\Logs", L"Upgrade to 2025");
    m.mvSetWorkInstructionSettings(L"\\\\srv\\share", 3, true);
    m.mvSetConversionOptions(true, true, true, false, true);
    m.mvSetVersionOptions(UpgradeMode::OverwriteVersion, true, false, true, false, false);
    m.mvSetUpgradeCosmeticThreads(false);
    m.m_resaveMissingBomData = true;
    m.m_customProperties.enabled = 1;
    m.m_customProperties.scope = 4;
    m.m_displayDataMark.enabled = 1;
    m.m_displayDataMark.scope = 2;
    m.m_rebuildMark.enabled = 0;
    m.m_rebuildMark.scope = 3;
    m.m_filesSoFar = 1;
    m.m_currentBatch = 1;

    m_wizard.m_logPrefix = L"P";
    m_wizard.m_logSuffix = L"S";
    m_wizard.m_searchCriteria.csvMode = true;
    m_wizard.m_searchCriteria.csvPath = L"C:\\Lists\\ids.csv";
    m_wizard.m_computerName = L"STATION7";
    m_wizard.m_users.resize(3);
    m_wizard.m_users[0].chosen = true;
    m_wizard.m_users[2].chosen = true;
    m_vault->m_userIds = {5, 9, 12};

    // Version 3 lies at index 2. Together the three records give the three states that the golden
    // lines show after '=': 2 for this one, 1 for the shared 4712 and 0 for 4713.
    upgrade::ConvFileInfo* done = m.AddFile(4711, 3);
    done->versions[2].converted = done->versions[2].archived = true;  // converted and checked in
    m.AddFile(4712, 1)->shared = true;
    upgrade::ConvFileInfo* out = m.AddFile(4713, 2);
    out->versions[1].converted = true;
    out->checkedOutHere = true;  // converted here but still checked out: not written as converted

    auto entry = [](std::int32_t doc, std::int32_t folder, std::int16_t version, bool processed) {
        upgrade::FileVersion fv;
        fv.folderId = folder;
        fv.version = version;
        fv.processed = processed;
        return BatchEntry(doc, fv);
    };
    return {{entry(4711, 52, 3, true), entry(4712, 52, 1, false)}, {entry(4713, 60, 2, false)}};
}

std::string WifFileTest::GoldenText()
{
    // The golden file is copied beside the test program by the build.
    wchar_t self[MAX_PATH];
    std::wstring dir(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    std::string bytes = gsReadFileBytes(dir.substr(0, dir.rfind(L'\\') + 1) + L"golden\\lot.wrkins");
    EXPECT_FALSE(bytes.empty()) << "golden\\lot.wrkins beside the test";
    std::string lf;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A match consumes three bytes, two by the jump below and one by the loop; a lone CR is
        // copied.
        if (bytes.compare(i, 3, "\r\r\n") == 0) {
            lf += '\n';
            i += 2;
        } else {
            lf += bytes[i];
        }
    }
    return lf;
}

std::string WifFileTest::ToFileBytes(const std::string& lf)
{
    std::string out;
    out.reserve(lf.size() * 2);
    for (char c : lf)
        out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    return out;
}

std::wstring WifFileTest::WriteVariant(const std::string& lf, const wchar_t* name)
{
    std::wstring path = m_dir.File(name);
    WriteBytes(path, ToFileBytes(lf));
    return path;
}

// The global wizard is swapped just for the load and then put back, so a later save in the same
// test uses m_wizard again.
int WifFileTest::LoadFresh(const std::wstring& path)
{
    m_loadedWizard = std::make_unique<UpgradeWizardState>();
    m_loaded = std::make_unique<FakeUpgradeMgr>();
    gvSetWizard(m_loadedWizard.get());
    int result = WorkInstructionFile(m_loaded.get(), path).mbLoad();
    gvSetWizard(&m_wizard);
    return result;
}

// Changes the first match only. If from is missing, the test is marked failed but goes on with the
// text unchanged.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to)
{
    size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}
