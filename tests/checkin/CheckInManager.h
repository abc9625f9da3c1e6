#pragma once
// A manager with do-nothing CAD operations over records a test makes.
#include <string>
#include "NoCadUpgradeMgr.h"

class CheckInManager : public NoCadUpgradeMgr {
public:
    // A record owned by the manager, with versions 1..versions, checked out here.
    _CONVFILEINFO* mpoAddRecord(std::int32_t documentId, std::int16_t versions, std::int32_t folderId = 1)
    {
        m_recordsOwned = true;
        auto* record = new _CONVFILEINFO();
        record->documentId = documentId;
        record->folderId = folderId;
        record->name = L"doc" + std::to_wstring(documentId) + L".vtnprt";
        record->latestVersion = versions;
        record->selectedVersion = versions;
        record->versions.resize(static_cast<std::size_t>(versions));
        record->checkedOutHere = true;
        m_files[documentId] = record;
        return record;
    }
    BatchEntry mEntry(std::int32_t documentId, std::int16_t version, std::int32_t folderId = 1)
    {
        BatchEntry e;
        e.first = documentId;
        e.second.version = version;
        e.second.folderId = folderId;
        return e;
    }
};
