#pragma once
// A manager whose CAD operations do nothing: the CAD starts (or not, as the test
// says) and every conversion succeeds. Keeps the starts and counts the closes.
#include <string>
#include <vector>
#include "manager/UpgradeMgr.h"

class FakeManager : public CUpgradeMgr {
public:
    std::int32_t miGetTargetVersion() override { return 2025; }
    void mvSetTargetVersion(std::int32_t) override {}
    bool mbStartCadApp(const wchar_t* path, bool probeOnly, bool) override
    {
        starts.push_back((probeOnly ? L"probe " : L"start ") + std::wstring(path ? path : L""));
        return cadStarts;
    }
    bool mbCloseCadApp(bool) override { ++closes; return true; }
    bool mbIsCadOwnerFile(const std::wstring&) override { return false; }
    bool mbIsTargetVersionInstalled() override { return true; }
    bool mbGetCadExePath(std::wstring&) override { return false; }
    void mvDetectCadBuild() override {}
    void mvWarnEnabledAddIns() override {}
    std::wstring msGetTargetDisplayName() override { return L"2025"; }
    ConvertResult miConvertFile(_CONVFILEINFO*, _FILEVERSION*) override { return ConvertResult::Converted; }

    bool cadStarts = true;
    int closes = 0;
    std::vector<std::wstring> starts;
};
