#pragma once
// A station against a fresh stand-in vault: the wizard logged in to it, the
// manager's main and errors logs (their mirror kept), the real Unlatcher,
// shortened waits and no message boxes.
#include <memory>
#include <string>
#include "CheckInFixture.h"
#include "KorvidVault.h"
#include "TestVault.h"

class StationFixture : public CheckInFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the vault (documents parts of one version) and logs the wizard in.
    void OpenVault(int documents = 4, int apiMajor = 9);
    // A record for the document at its home folder, with its vault versions;
    // checked out here when asked.
    upgrade::ConvFileInfo* Record(long id, bool checkOut);
    BatchEntry Entry(long id, std::int16_t version = 1);
    long Id(std::size_t i) const { return m_vault->DocumentIds().at(i); }
    // Lines of the mirror text holding the part.
    int MirrorLines(const std::wstring& part) const;

    std::unique_ptr<TestVault> m_vault;
    std::wstring m_mirror;
    std::wstring m_logFolder;
    std::vector<std::wstring> m_boxes;  // texts of message boxes the steps showed
};
