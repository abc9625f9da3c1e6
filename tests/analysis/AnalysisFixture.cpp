/*
 * Installs the wizard and the UI hooks for one test, takes them away again afterwards, and builds
 * records in memory. SetUp must run before a test touches m_manager; from then on the hooks append
 * to m_boxes, m_shown and m_events and return an answer at once. Records from mpoAdd go into the
 * manager's files map, where mvLink expects to find the referencing one.
 */
#include "AnalysisFixture.h"
#include "TestFiles.h"

std::string gsFileBytesOrMissing(const std::wstring& path)
{
    std::string bytes;
    return gbReadFileBytes(path, bytes) ? bytes : "<missing>";
}

void AnalysisTest::SetUp()
{
    gvSetWizard(&m_wizard);
    m_wizard.m_computerName = L"STATION1";
    m_manager = std::make_unique<TestManager>();
    m_manager->m_recordsOwned = true;
    gvSetAnalysisMessageBoxHook([this](HWND, const std::wstring& text, UINT) {
        m_boxes.push_back(text);
        return IDOK;
    });
    gvSetShowFilesHook([this](bool yesNo, const std::wstring& title, const std::wstring& message,
                              const std::wstring& list, HWND) {
        m_shown.push_back({yesNo, title, message, list});
        return m_showFilesAnswer;
    });
    gvSetEventReportHook([this](const std::wstring& text) { m_events.push_back(text); });
}

void AnalysisTest::TearDown()
{
    // The manager goes first, while the wizard and the hooks are still set. The hooks capture
    // this, so they must be cleared before the fixture object ends.
    m_manager.reset();
    m_wizard.m_vault.Reset();
    m_wizard.m_database = nullptr;
    gvSetAnalysisMessageBoxHook(nullptr);
    gvSetShowFilesHook(nullptr);
    gvSetEventReportHook(nullptr);
    gvSetWizard(nullptr);
}

CUpgradeMgr::_CONVFILEINFO* AnalysisTest::mpoAdd(std::int32_t id, int versions, std::int32_t folderId)
{
    auto* record = new CUpgradeMgr::_CONVFILEINFO();
    record->documentId = id;
    record->folderId = folderId;
    record->name = L"doc" + std::to_wstring(id) + L".vtnasm";
    record->latestVersion = static_cast<std::int16_t>(versions);
    record->selectedVersion = static_cast<std::int16_t>(versions);
    record->checkedInVersion = versions;
    record->versions.resize(static_cast<std::size_t>(versions));
    record->folderPaths[folderId] = L"C:\\view\\" + record->name;
    m_manager->m_files[id] = record;
    return record;
}

void AnalysisTest::mvLink(std::int32_t from, int version, std::int32_t to, int toVersion, std::int32_t folderId)
{
    BatchEntry reference;
    reference.first = to;
    reference.second.folderId = folderId;
    reference.second.version = static_cast<std::int16_t>(toVersion);
    // Versions count from 1 and the vector from 0, so version 3 is versions[2]; at() throws for an
    // unknown id or version.
    m_manager->m_files.at(from)->versions.at(static_cast<std::size_t>(version - 1)).references.push_back(reference);
}
