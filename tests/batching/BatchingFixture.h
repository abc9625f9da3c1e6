#pragma once
// In-memory records for the batching tests: a manager without CAD, a host that
// records debug lines and message boxes, and helpers that build documents,
// versions and references.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "batching/Batching.h"
#include "batching/BatchingHost.h"
#include "NoCadUpgradeMgr.h"

class TestUpgradeMgr : public NoCadUpgradeMgr {
public:
    TestUpgradeMgr() : NoCadUpgradeMgr(2026) {}
    bool mbIsCadOwnerFile(const std::wstring&) override { return true; }
};

class FakeBatchingHost : public BatchingHost {
public:
    void mvDebug(const std::wstring& text, bool) override { debug.push_back(text); }
    bool mbDebugWanted() override { return debugWanted; }
    void mvEndDebugBuffer() override {}
    void mvQueryWhereUsed(std::int32_t documentId) override
    {
        queried.push_back(documentId);
        for (const auto& pair : whereUsed)
            manager->m_whereUsedPairs.push_back(pair);
    }
    std::wstring msGetSearchFileType() override { return fileType; }
    bool mbReadFreeDiskSpace(std::uint64_t& freeBytes) override
    {
        ++freeSpaceReads;
        freeBytes = 1ull << 40;
        return freeSpaceOk;
    }
    bool mbGetToolDWORD(const wchar_t*, std::uint32_t& value) override
    {
        if (!concatenationSet)
            return false;
        value = concatenationValue;
        return true;
    }
    int miMessageBox(const std::wstring& text, UINT type) override
    {
        messages.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    bool mbDebugContains(const std::wstring& part) const
    {
        for (const auto& line : debug)
            if (line.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    CUpgradeMgr* manager = nullptr;
    std::vector<upgrade::DocVersion> whereUsed;  // what the query answers
    std::vector<std::int32_t> queried;
    std::wstring fileType;
    bool freeSpaceOk = true;
    int freeSpaceReads = 0;
    bool concatenationSet = false;
    std::uint32_t concatenationValue = 0;
    bool debugWanted = true;
    std::vector<std::wstring> debug;
    std::vector<std::wstring> messages;
    std::vector<UINT> types;
};

// Type letters for documents: 'p' part, 'a' assembly, 'd' drawing.
class BatchingTest : public ::testing::Test {
protected:
    using Record = CUpgradeMgr::_CONVFILEINFO;

    BatchingTest()
    {
        host.manager = &manager;
        manager.m_recordsOwned = true;
    }

    // Deletes every record and the lots.
    void Reset()
    {
        manager.mvDeleteFiles();
        manager.m_recordsOwned = true;
        manager.m_lots.clear();
        manager.m_internalBatches.clear();
    }

    Record* Add(std::int32_t id, int versions, char type = 'p', std::int32_t folder = 1, bool selected = true)
    {
        auto* record = new Record();
        record->documentId = id;
        record->folderId = folder;
        record->latestVersion = static_cast<std::int16_t>(versions);
        record->versions.resize(static_cast<size_t>(versions));
        record->fileType = type == 'a' ? 2u : type == 'd' ? 3u : 1u;
        const wchar_t* ext = type == 'a' ? L".vtnasm" : type == 'd' ? L".vtndrw" : L".vtnprt";
        record->name = L"D" + std::to_wstring(id) + ext;
        record->folder = L"C:\\Vault\\F" + std::to_wstring(folder);
        record->folderPaths[folder] = record->folder + L"\\" + record->name;
        record->selected = selected;
        record->size = 1000;
        manager.m_files[id] = record;
        return record;
    }

    // Version `version` of parent references child at childVersion (in the child's folder).
    void Ref(std::int32_t parent, int version, std::int32_t child, int childVersion)
    {
        Record* p = manager.m_files.at(parent);
        Record* c = manager.m_files.at(child);
        BatchEntry entry;
        entry.first = child;
        entry.second.folderId = c->folderId;
        entry.second.version = static_cast<std::int16_t>(childVersion);
        p->versions.at(static_cast<size_t>(version - 1)).references.push_back(entry);
        ++c->referencingParents;
    }

    void SetMode(UpgradeMode mode, bool allVersions = false, bool latestParent = false,
                 bool latestWithRevision = false)
    {
        manager.m_upgradeMode = mode;
        manager.m_overwriteVersionWithRevision = allVersions;
        manager.m_overwriteLatestVersion = latestParent;
        manager.m_overwriteLatestWithRevision = latestWithRevision;
    }

    static BatchEntry Entry(std::int32_t id, int version, std::int32_t folder = 1)
    {
        BatchEntry e;
        e.first = id;
        e.second.folderId = folder;
        e.second.version = static_cast<std::int16_t>(version);
        return e;
    }

    // "id.version" of every entry, levels separated by "|".
    static std::string Describe(const CUpgradeMgr::Lot& lot)
    {
        std::string out;
        for (const auto& level : lot) {
            if (!out.empty())
                out += "|";
            std::string one;
            for (const auto& e : level) {
                if (!one.empty())
                    one += ",";
                one += std::to_string(e.first) + "." + std::to_string(e.second.version);
            }
            out += one;
        }
        return out;
    }

    TestUpgradeMgr manager;
    FakeBatchingHost host;
};
