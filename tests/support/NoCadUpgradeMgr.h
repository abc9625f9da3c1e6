#pragma once
// A manager without a CAD application: it starts and closes nothing, knows no
// owner files and every conversion succeeds at once. Tests and benchmarks
// derive from it and override what they watch.
#include <string>
#include "manager/UpgradeMgr.h"

class NoCadUpgradeMgr : public CUpgradeMgr {
public:
    explicit NoCadUpgradeMgr(std::int32_t targetYear = 2025) : m_targetYear(targetYear) {}

    std::int32_t miGetTargetVersion() override { return m_targetYear; }
    void mvSetTargetVersion(std::int32_t year) override { m_targetYear = year; }
    bool mbStartCadApp(const wchar_t*, bool, bool) override { return true; }
    bool mbCloseCadApp(bool) override { return true; }
    bool mbIsCadOwnerFile(const std::wstring&) override { return false; }
    bool mbIsTargetVersionInstalled() override { return true; }
    bool mbGetCadExePath(std::wstring&) override { return false; }
    void mvDetectCadBuild() override {}
    void mvWarnEnabledAddIns() override {}
    std::wstring msGetTargetDisplayName() override { return std::to_wstring(m_targetYear); }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override { return ConvertResult::Converted; }

private:
    std::int32_t m_targetYear;
};
