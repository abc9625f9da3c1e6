/*
 * Gives the tests a manager whose surroundings they control. SetUp clears the shared progress
 * snapshot, installs the wizard state, opens both logs on one mirror string and hands a FakeSteps
 * to the manager, keeping a plain pointer to it. During a run the manager calls that object, which
 * records the step calls in order, returns the results the test has chosen and runs the test's
 * hooks. Afterwards the test reads the journal, the mirror and the log files, and TearDown undoes
 * the shared state.
 */
#pragma once
// A station run without vault, CAD or windows: a manager with fake CAD
// operations, fake outside steps that keep a journal, real text logs in a
// temporary folder, the process-wide wizard state and progress snapshot.
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "FakeManager.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestRecords.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "state/WizardState.h"
#include "ui/Event.h"

// The manager owns this object, which refers back to it to find records, so it must not be used
// after the manager is gone.
class FakeSteps : public StationRunSteps {
public:
    explicit FakeSteps(CUpgradeMgr& manager) : m_manager(manager) {}

    void mvPrepareContext(FileStepContext&) override {}
    bool mbClearLocalCache(ProgressReporter*) override { mvNote(L"clear"); return clearResult; }
    bool mbCheckOutFile(FileStepContext&, std::int32_t id, std::int32_t) override
    {
        // Noted before the result is chosen, so a check-out that is made to fail still shows in
        // the journal.
        mvNote(L"checkout " + std::to_wstring(id));
        return !checkOutFails.count(id);
    }
    bool mbClearLocalCacheForFile(FileStepContext&, const std::wstring& path) override
    {
        mvNote(L"clearfile " + path);
        return true;
    }
    bool mbGetFileCopy(FileStepContext&, std::int32_t id, std::int32_t, std::int32_t version) override
    {
        mvNote(L"get " + std::to_wstring(id) + L"/" + std::to_wstring(version));
        return !getFails.count(id);
    }
    bool mbAbortAncestors(upgrade::ConvFileInfo* record) override
    {
        mvNote(L"abort " + std::to_wstring(record->documentId));
        // Marks only the record it is given, which must not be null.
        record->aborted = true;
        return true;
    }
    // Like the real conversion: marks the version converted and the entry processed.
    bool mbConvertFileVersion(bool&, BatchEntry& entry, upgrade::FileVersion& version, FileStepContext&) override
    {
        mvNote(L"convert " + std::to_wstring(entry.first));
        if (onConvert)
            onConvert(entry);
        // The mark on the record's version outlasts the run, so a second pass only fetches a copy,
        // noted as "get 1/1", instead of checking the file out again.
        m_manager.mvSetVersionConverted(m_manager.mpoFindFile(entry.first), version.version, true);
        version.processed = true;
        return true;
    }
    // Checks in every record that is not aborted (new version = selected + 1).
    bool mbRunArchiveStep(ProgressReporter*, upgrade::Batch& batch) override
    {
        // Counted before the hook is asked, so the hook sees 1 on the first call. If it returns
        // false, no record has been given a new version yet.
        ++archiveCalls;
        mvNote(L"archive");
        if (onArchive && !onArchive(archiveCalls))
            return false;
        for (BatchEntry& entry : batch) {
            upgrade::ConvFileInfo* record = m_manager.mpoFindFile(entry.first);
            // Entries without a record are passed over, and in the overwriting modes no record
            // gets a new version number.
            if (record && !record->aborted && m_manager.mbCreatesNewVersions()) {
                record->checkedInVersion = record->selectedVersion + 1;
                m_manager.m_checkedInRecords.push_back(record);
            }
        }
        return true;
    }
    bool mbIncreaseRevisionsStep(ProgressReporter*) override { mvNote(L"increase"); return revisionResult; }
    bool mbMoveRevisionTags(ProgressReporter*) override { mvNote(L"move"); return revisionResult; }
    bool mbStartProgressPipe(const std::wstring& name) override { mvNote(L"pipe " + name); return true; }
    bool mbSaveProgress(const std::wstring& path) override { mvNote(L"save " + path); return saveResult; }
    bool mbForgetRememberedPath() override { mvNote(L"forget"); return true; }
    void mvSetExitCode(const std::wstring&, WorkInstructionExitCode code) override
    {
        mvNote(L"exit " + std::to_wstring(static_cast<int>(code)));
    }
    void mvWriteSummary() override { mvNote(L"summary"); }

    // Compares whole journal entries, so "checkout 1" does not count "checkout 10".
    int miCount(const std::wstring& event) const
    {
        int n = 0;
        for (const std::wstring& e : journal)
            n += e == event;
        return n;
    }
    bool mbHas(const std::wstring& event) const { return miCount(event) > 0; }

    std::vector<std::wstring> journal;
    bool clearResult = true;
    bool revisionResult = true;
    bool saveResult = true;
    std::set<std::int32_t> checkOutFails;
    std::set<std::int32_t> getFails;
    std::function<void(BatchEntry&)> onConvert;
    std::function<bool(int call)> onArchive;  // false fails that archive step
    std::function<void(const std::wstring&)> onEvent;
    int archiveCalls = 0;

private:
    void mvNote(const std::wstring& event)
    {
        // The entry is written before the hook runs, and the hook runs inside the step call, so a
        // cancel set there arrives in the middle of that step.
        journal.push_back(event);
        if (onEvent)
            onEvent(event);
    }
    CUpgradeMgr& m_manager;
};

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The snapshot is shared by the whole process and would carry its counts from one test
        // into the next.
        goGetProgressSnapshot() = ProgressSnapshot{};
        // Only text for the fake steps: saving notes the path and writes nothing.
        wizard.m_workInstructionPath = L"C:\\shared\\Upgrade 1 Batch 1.wrkins";
        gvSetWizard(&wizard);
        manager.m_mainLog = std::make_unique<LogFile>(folder + L"\\main.log", &mirror, false);
        manager.m_errorsLog = std::make_unique<LogFile>(folder + L"\\errors.log", &mirror, false);
        ASSERT_TRUE(manager.m_mainLog->mbOpen());
        ASSERT_TRUE(manager.m_errorsLog->mbOpen());
        auto owned = std::make_unique<FakeSteps>(manager);
        // Taken before the move; the pointer stays valid while the manager keeps the steps.
        steps = owned.get();
        manager.mvSetRunSteps(std::move(owned));
        manager.m_recordsOwned = true;
    }

    void TearDown() override
    {
        // The logs were given a pointer to mirror and have their files in the temporary folder.
        // Both members are declared after manager and so are destroyed before it, which is why the
        // logs must go first.
        manager.m_mainLog.reset();
        manager.m_errorsLog.reset();
        // The wizard is a member of this fixture, so the global pointer must not outlive it.
        gvSetWizard(nullptr);
    }

    // A record with the given number of versions, selected at its latest,
    // local path C:\v\<name> in folder 10.
    upgrade::ConvFileInfo* mpoAddRecord(std::int32_t id, const std::wstring& name, int versions = 1)
    {
        return gpoAddTestRecord(manager, id, name, versions);
    }

    static BatchEntry moEntry(std::int32_t id, std::int16_t version = 1) { return goTestEntry(id, version); }

    // One record per id, one internal batch per list.
    void mvMakeBatches(const std::vector<std::vector<std::int32_t>>& batches)
    {
        for (const auto& ids : batches) {
            upgrade::Batch batch;
            for (std::int32_t id : ids) {
                // An id that is used again shares its existing record, with all the marks earlier
                // runs left on it.
                if (!manager.mpoFindFile(id))
                    mpoAddRecord(id, L"doc" + std::to_wstring(id) + L".vtnprt");
                batch.push_back(moEntry(id));
            }
            manager.m_internalBatches.push_back(batch);
        }
    }

    void mvSetMode(UpgradeMode mode) { manager.mvSetVersionOptions(mode, false, false, true, false, false); }

    // The whole text of a log written so far (ASCII content).
    std::wstring msReadLog(const wchar_t* name) const
    {
        std::wstring text;
        // Each byte becomes one character, so line ends appear just as they are on disk.
        for (unsigned char c : gsReadFileBytes(temp.File(name)))
            text += static_cast<wchar_t>(c);
        return text;
    }

    static int miOccurrences(const std::wstring& text, const std::wstring& part)
    {
        int n = 0;
        // The search goes on after the end of each match, so overlapping matches are not counted.
        // The part must not be empty, or the position would never advance.
        for (std::size_t p = text.find(part); p != std::wstring::npos; p = text.find(part, p + part.size()))
            ++n;
        return n;
    }

    UpgradeWizardState wizard;
    FakeManager manager;
    FakeSteps* steps = nullptr;
    std::wstring mirror;
    TempFolder temp{L"trv_loop"};
    // Initialised from temp, which therefore has to be declared before it.
    const std::wstring folder = temp.Path();
    CEvent cancel;
    // The reporter is given the address of cancel, so cancel is declared first and is destroyed
    // after it.
    ProgressReporter reporter{nullptr, &cancel};
};
