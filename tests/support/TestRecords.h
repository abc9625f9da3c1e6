#pragma once
// Records and batch entries made by hand, for the tests that run the manager's
// steps without an analysis: every record in folder 10, its local path under
// C:\v, its latest version selected and checked in.
#include <cstdint>
#include <string>
#include "manager/UpgradeMgr.h"

// A record with that many versions, added to the manager's files (which own it).
inline upgrade::ConvFileInfo* gpoAddTestRecord(CUpgradeMgr& manager, std::int32_t id, const std::wstring& name,
                                               int versions = 1)
{
    auto* r = new upgrade::ConvFileInfo;
    r->documentId = id;
    r->name = name;
    r->folderId = 10;
    r->folderPaths[10] = L"C:\\v\\" + name;
    r->versions.resize(static_cast<std::size_t>(versions));
    r->latestVersion = static_cast<std::int16_t>(versions);
    r->selectedVersion = static_cast<std::int16_t>(versions);
    r->checkedInVersion = versions;
    manager.m_files[id] = r;
    return r;
}

// The batch entry of a record's version in folder 10.
inline BatchEntry goTestEntry(std::int32_t id, std::int16_t version = 1)
{
    upgrade::FileVersion v;
    v.folderId = 10;
    v.version = version;
    return {id, v};
}
