#pragma once
// A CVNUpgradeMgr whose message boxes are recorded instead of shown, with
// short waits and an optional main log, for the CAD tests.
#include <string>
#include <vector>
#include <VNUpgradeMgr.h>

inline CadTimings goShortCadTimings()
{
    CadTimings t;
    t.miWatchdogLimitMs = 15000;  // starts under load take seconds
    t.miDismisserIntervalMs = 100;
    t.miForcedExitWaitMs = 3000;
    t.miAfterTerminateWaitMs = 3000;
    t.miExitFailureWaitMs = 3000;
    t.miActivationWaitMs = 60000;  // other test programs start the CAD too
    return t;
}

class CTestCadMgr : public CVNUpgradeMgr {
public:
    explicit CTestCadMgr(std::int32_t year, const CadTimings& timings = goShortCadTimings())
        : CVNUpgradeMgr(year, timings) {}
    // Opens a main log at path; its mirrored lines go to msMirror.
    void OpenLog(const std::wstring& path)
    {
        m_mainLog = std::make_unique<LogFile>(path, &msMirror, true);
        m_mainLog->mbOpen();
    }
    std::vector<std::wstring> mvMessages;
    std::wstring msMirror;

protected:
    int miShowMessage(const std::wstring& text, UINT) override
    {
        mvMessages.push_back(text);
        return IDOK;
    }
};

// The whole text of a file (narrow code page).
std::wstring gsReadTextFile(const std::wstring& path);
