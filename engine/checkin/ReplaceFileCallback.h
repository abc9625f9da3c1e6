#pragma once
// CUpgradeMgr::ReplaceFileCallback: the callback handed to the vault's version
// replace. When the vault reports the new archive file in place, the version is
// marked replaced and its comment extended with the run's check-in comment.
// The manager owns every callback it creates (m_replaceCallbacks).
#include <string>
#include "KorvidVault.h"
#include "manager/UpgradeMgr.h"

class CUpgradeMgr::ReplaceFileCallback final : public ReplaceVersionCallback {
public:
    ReplaceFileCallback(std::int32_t documentId, std::wstring comment, _CONVFILEINFO* record, _FILEVERSION* entry)
        : m_documentId(documentId), m_comment(std::move(comment)), m_record(record), m_entry(entry) {}

    long mlOnStart(long, long) override { return 0; }
    long mlOnProgress(long, long) override { return 0; }
    // Marks the version replaced and sets its comment; never throws into the vault.
    long mlOnReplaced(long documentId, long version) override;

    bool mbIsDone() const noexcept { return m_done; }

private:
    std::int32_t m_documentId;
    bool m_done = false;
    std::wstring m_comment;
    _CONVFILEINFO* m_record;
    _FILEVERSION* m_entry;
};

// The comment of a replaced version: the check-in comment, after the version's
// own text and " - " when it has one.
std::wstring gsReplacedVersionComment(const upgrade::VersionRefs& version, const std::wstring& comment);
// Sets a version's comment through the version-comment utility. Throws ComError.
void gvSetVersionComment(IKvdUtilityFactory* factory, long documentId, long version, const std::wstring& text);
