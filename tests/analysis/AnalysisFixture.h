#pragma once
// What the analysis tests share: a manager whose CAD operations do nothing, a
// wizard, the hooks that catch message boxes, file list dialogs and event
// traces, and helpers that build records in memory.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "analysis/AnalysisUi.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"

class TestManager : public CUpgradeMgr {
public:
    TestManager()
    {
        for (const wchar_t* ext : {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"})
            m_handledExtensions.insert(ext);
    }
    std::int32_t miGetTargetVersion() override { return 2025; }
    void mvSetTargetVersion(std::int32_t) override {}
    bool mbStartCadApp(const wchar_t*, bool, bool) override { return true; }
    bool mbCloseCadApp(bool) override { return true; }
    bool mbIsCadOwnerFile(const std::wstring& path) override { return path.find(L"~$") != std::wstring::npos; }
    bool mbIsTargetVersionInstalled() override { return true; }
    bool mbGetCadExePath(std::wstring&) override { return false; }
    void mvDetectCadBuild() override {}
    void mvWarnEnabledAddIns() override {}
    std::wstring msGetTargetDisplayName() override { return L"2025"; }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override { return ConvertResult::Converted; }
};

// The bytes of a file as they stand; "<missing>" when it cannot be opened.
std::string gsFileBytesOrMissing(const std::wstring& path);

struct ShownFiles {
    bool yesNo = false;
    std::wstring title, message, list;
};

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record of the files map (owned by it): versions 1..n without references.
    CUpgradeMgr::_CONVFILEINFO* mpoAdd(std::int32_t id, int versions, std::int32_t folderId = 1);
    // Version `version` of `from` references version `toVersion` of `to`.
    void mvLink(std::int32_t from, int version, std::int32_t to, int toVersion = 1, std::int32_t folderId = 1);

    UpgradeWizardState m_wizard;
    std::unique_ptr<TestManager> m_manager;
    std::vector<std::wstring> m_boxes;
    std::vector<ShownFiles> m_shown;
    std::vector<std::wstring> m_events;
    INT_PTR m_showFilesAnswer = IDYES;
};
