#pragma once
// A manager whose CAD operations do nothing; counts the closes of the CAD.
#include "manager/UpgradeMgr.h"

class FakeManager : public CUpgradeMgr {
public:
    std::int32_t miGetTargetVersion() override { return 2025; }
    void mvSetTargetVersion(std::int32_t) override {}
    bool mbStartCadApp(const wchar_t*, bool, bool) override { return true; }
    bool mbCloseCadApp(bool) override { ++closes; return true; }
    bool mbIsCadOwnerFile(const std::wstring&) override { return false; }
    bool mbIsTargetVersionInstalled() override { return true; }
    bool mbGetCadExePath(std::wstring&) override { return false; }
    void mvDetectCadBuild() override {}
    void mvWarnEnabledAddIns() override {}
    std::wstring msGetTargetDisplayName() override { return L"2025"; }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override { return ConvertResult::Converted; }

    int closes = 0;
};
