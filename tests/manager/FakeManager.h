#pragma once
// A manager whose CAD operations do nothing: the CAD starts (or not, as the test
// says) and every conversion succeeds. Keeps the starts and counts the closes.
#include <functional>
#include <string>
#include <vector>
#include "NoCadUpgradeMgr.h"

class FakeManager : public NoCadUpgradeMgr {
public:
    bool mbStartCadApp(const wchar_t* path, bool probeOnly, bool) override
    {
        starts.push_back((probeOnly ? L"probe " : L"start ") + std::wstring(path ? path : L""));
        if (onStart)
            onStart();
        return cadStarts;
    }
    bool mbCloseCadApp(bool) override
    {
        ++closes;
        if (onClose)
            onClose();
        return true;
    }

    bool cadStarts = true;
    std::function<void()> onStart;  // may throw, as a CAD call can
    std::function<void()> onClose;
    int closes = 0;
    std::vector<std::wstring> starts;
};
