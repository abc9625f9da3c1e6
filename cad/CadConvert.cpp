// The conversion of one file version in the CAD application: open, CAD-side
// options, rebuild, save in the target format, the second save for missing
// bill-of-materials data, and the classification of the outcome.
#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <Bstr.h>
#include <ComError.h>
#include <Kindlet.h>
#include "CadProcess.h"
#include "util/Str.h"
#include "util/Text.h"
#include "ConvertTables.h"
#include "VNUpgradeMgr.h"
#include "state/WizardState.h"
#include "util/TranslatedFormat.h"
#include <PathParts.h>

namespace {

// Which entry a pending retry belongs to: a retry asked for one entry is never
// taken as the repeated attempt of another one.
struct RetryKey {
    std::int32_t documentId = 0;
    std::int32_t version = 0;
    std::int32_t folderId = 0;
};
// Guards the map below, which the conversions of different managers share. It is held only for the
// short lookups, never across a CAD call.
std::mutex g_retryLock;
// Keyed by the manager's address, with at most one waiting entry for each manager. The next miRun
// of that manager removes it, whether it matches or not.
std::map<const CVNUpgradeMgr*, RetryKey> g_retryKeys;

// Null pointers give zeros here, because miRun builds the key before it has checked the record and
// the version.
RetryKey goKeyOf(const CUpgradeMgr::_CONVFILEINFO* record, const CUpgradeMgr::_FILEVERSION* version)
{
    return {record ? record->documentId : 0, version ? version->version : 0, version ? version->folderId : 0};
}

bool gbSameKey(const RetryKey& a, const RetryKey& b)
{
    return a.documentId == b.documentId && a.version == b.version && a.folderId == b.folderId;
}

bool gbSameName(const std::wstring& a, const std::wstring& b)
{
    // The comparison ignores case and does not depend on the locale; -1 tells the API that both
    // strings end at their null. A failed comparison returns 0, which counts as different.
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring gsCadProgramPath(const CUpgradeMgr& mgr)
{
    // While a wizard state exists its path wins, even if it is empty; the manager's own path is
    // used only without a wizard.
    const UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_cadProgramPath : mgr.m_cadProgramPath;
}

// The CAD user preferences a conversion changes, put back on every way out.
class PreferenceGuard {
public:
    // Changes nothing by itself: each setting is kept by the method that changes it, so the
    // destructor puts back only what was really touched. The application pointer must stay valid
    // until then.
    PreferenceGuard(CVNUpgradeMgr& mgr, IVortApp* app) : m_mgr(mgr), m_app(app) {}
    ~PreferenceGuard()
    {
        // A failure while restoring must not hide the conversion's own result.
        try {
            mvRestoreSearchFolders();
            mvRestoreToggles();
            mvRestoreWorkingDirectory();
        } catch (...) {
        }
    }
    PreferenceGuard(const PreferenceGuard&) = delete;
    PreferenceGuard& operator=(const PreferenceGuard&) = delete;

    // Keeps the toggle's value and sets it true.
    void mvSetToggle(long toggle)
    {
        VARIANT_BOOL kept = VARIANT_FALSE;
        m_mgr.mvCall(L"GetUserPreferenceToggle()", m_app->GetUserPreferenceToggle(toggle, &kept));
        // Noted before the value is changed, so that a failing set call still leaves an entry to
        // restore.
        m_toggles.emplace_back(toggle, kept);
        m_mgr.mvCall(L"SetUserPreferenceToggle()", m_app->SetUserPreferenceToggle(toggle, VARIANT_TRUE));
    }
    // Puts one toggle back early. A toggle that was never set, or is already restored, is not
    // found and nothing happens, so miCore can call this without knowing which branches ran.
    void mvRestoreToggle(long toggle)
    {
        for (auto it = m_toggles.begin(); it != m_toggles.end(); ++it) {
            if (it->first != toggle) continue;
            const VARIANT_BOOL kept = it->second;
            // Erased before the call: if the call throws, the entry is gone and the destructor
            // does not try the same toggle again. It also lets the loop in mvRestoreToggles come
            // to an end, since each pass removes an entry.
            m_toggles.erase(it);
            m_mgr.mvCall(L"SetUserPreferenceToggle()", m_app->SetUserPreferenceToggle(toggle, kept));
            return;
        }
    }
    void mvRestoreToggles()
    {
        while (!m_toggles.empty()) mvRestoreToggle(m_toggles.back().first);
    }
    // Keeps the working directory and moves it to the given folder.
    bool mbSetWorkingDirectory(const std::wstring& folder)
    {
        Bstr kept;
        m_mgr.mvCall(L"GetCurrentWorkingDirectory()", m_app->GetCurrentWorkingDirectory(kept.Put()));
        m_workingDirectory = kept.Str();
        m_workingDirectoryChanged = true;
        Bstr next(folder);
        VARIANT_BOOL done = VARIANT_FALSE;
        m_mgr.mvCall(L"SetCurrentWorkingDirectory()", m_app->SetCurrentWorkingDirectory(next.Get(), &done));
        return done != VARIANT_FALSE;
    }
    void mvRestoreWorkingDirectory()
    {
        if (!m_workingDirectoryChanged) return;
        // Cleared before the call, so a restore is tried once and a second request does nothing.
        m_workingDirectoryChanged = false;
        // A user who never had one keeps none: the application refuses an empty folder.
        if (m_workingDirectory.empty()) return;
        Bstr folder(m_workingDirectory);
        VARIANT_BOOL done = VARIANT_FALSE;
        m_mgr.mvCall(L"SetCurrentWorkingDirectory()", m_app->SetCurrentWorkingDirectory(folder.Get(), &done));
    }
    // Only remembers the text; the caller must call this before it sets its own list, or a failure
    // in between would leave nothing to restore.
    void mvKeepSearchFolders(const std::wstring& kept)
    {
        m_searchFolders = kept;
        m_searchFoldersChanged = true;
    }
    void mvRestoreSearchFolders()
    {
        if (!m_searchFoldersChanged) return;
        m_searchFoldersChanged = false;
        Bstr folders(m_searchFolders);
        VARIANT_BOOL done = VARIANT_FALSE;
        m_mgr.mvCall(L"SetSearchFolders()", m_app->SetSearchFolders(0, folders.Get(), &done));
    }

private:
    CVNUpgradeMgr& m_mgr;
    IVortApp* m_app;
    // Entries leave this list as they are restored, so what remains is what the destructor still
    // has to put back.
    std::vector<std::pair<long, VARIANT_BOOL>> m_toggles;  // in the order they were set
    std::wstring m_searchFolders;
    bool m_searchFoldersChanged = false;
    std::wstring m_workingDirectory;
    bool m_workingDirectoryChanged = false;
};

// One conversion; its members are the steps that share the open document.
class FileConversion {
public:
    FileConversion(CVNUpgradeMgr& mgr, CUpgradeMgr::_CONVFILEINFO* record, CUpgradeMgr::_FILEVERSION* version)
        : m_mgr(mgr), m_record(record), m_version(version), m_log(mgr.m_mainLog.get())
    {
    }

    // Runs one attempt and turns ComError and bad_alloc into a result. The pending retry is used
    // up at the start. Example: document 10, version 3, folder 5 fails and its key is stored; if
    // the same three values come next, a second failure is final, but if document 11 comes next,
    // the key is dropped and 11 counts as a first attempt.
    ConvertResult miRun()
    {
        bool retryWasPending = false;
        {
            std::lock_guard<std::mutex> lock(g_retryLock);
            auto it = g_retryKeys.find(&m_mgr);
            // Both the manager's flag and the stored key must agree; either one alone leaves this
            // a first attempt.
            retryWasPending = m_mgr.m_retryPending && it != g_retryKeys.end() &&
                              gbSameKey(it->second, goKeyOf(m_record, m_version));
            g_retryKeys.erase(&m_mgr);
        }
        m_mgr.m_retryPending = false;

        if (!m_record || !m_version) {
            // The reason is stored in the version, so it can be recorded only when just the record
            // is missing.
            if (m_version) mvRecord(461, L"Conversion failed. File pointer is null.");
            return ConvertResult::Failed;
        }
        m_path = m_record->msGetPath(m_version->folderId);
        try {
            return miCore();
        } catch (const ComError& e) {
            return miOnComFailure(retryWasPending, e.GetLabel(), e.GetErrorCode());
        } catch (const std::bad_alloc&) {
            // bad_alloc carries no label, so the last step noted by the manager stands in for it.
            return miOnComFailure(retryWasPending, m_mgr.msGetLastLabel(), E_OUTOFMEMORY);
        }
    }

private:
    // Decides between a first and a repeated failure. The first one stores the key and asks for a
    // retry without recording a reason; the second one logs the failed step, records it in the
    // version and gives CadFailure. Nothing is repeated here: the caller has to pass the same
    // entry to miConvertFile again.
    ConvertResult miOnComFailure(bool retryWasPending, const std::wstring& label, HRESULT hr)
    {
        if (!retryWasPending) {
            if (m_log && m_log->mbIsVerbose())
                m_log->mvWriteLineId(true, 215, L"RETRY: Trying to convert file '%s' again.", m_path.c_str());
            m_mgr.m_retryPending = true;
            std::lock_guard<std::mutex> lock(g_retryLock);
            g_retryKeys[&m_mgr] = goKeyOf(m_record, m_version);
            return ConvertResult::RetryRequested;
        }
        if (m_log) {
            m_log->mvWriteLineId(true, 149, L"ERROR: Failed to convert file '%s'. Reason: ", m_path.c_str());
            m_log->mvWriteLineId(true, 201, L"%s failed with error code 0x%08X.", label.c_str(),
                                 static_cast<unsigned>(hr));
        }
        m_mgr.mbSetConversionReason(
            *m_version, gsFormat(gsTranslatedFormat(201, L"%s failed with error code 0x%08X").c_str(), label.c_str(),
                                    static_cast<unsigned>(hr)));
        return ConvertResult::CadFailure;
    }

    // Dereferences the version, so it may be called only where m_version is known not to be null.
    void mvRecord(int id, const wchar_t* english) { m_mgr.mbSetConversionReason(*m_version, gsText(id, english)); }

    // "<Batch No: %ld> DocID: %ld File '%s' Version: %ld" lines.
    void mvLogFileLine(bool mirror, int id, const wchar_t* format)
    {
        if (m_log)
            m_log->mvWriteLineId(mirror, id, format, static_cast<long>(m_mgr.m_batchStamp),
                                 static_cast<long>(m_record->documentId), m_path.c_str(),
                                 static_cast<long>(m_version->version));
    }

    // A missing object where one is needed fails like the call that should have given it.
    template <typename T>
    void mvRequire(const ComPtr<T>& p)
    {
        if (!p) throw ComError(E_POINTER, m_mgr.msGetLastLabel());
    }
    // Throws under the label of the last mvCall, not of the call being checked. Steps that use
    // this directly are therefore reported under the name noted before them, and moving an mvCall
    // changes what the log says.
    void mvCheck(HRESULT hr)
    {
        if (FAILED(hr)) throw ComError(hr, m_mgr.msGetLastLabel());
    }

    // The callers make the COM call in the argument list, so value is already filled when the body
    // starts. The result is checked before the array is read.
    std::vector<std::wstring> mvNames(HRESULT hr, Variant& value)
    {
        mvCheck(hr);
        std::vector<std::wstring> names;
        gvSafeArrayToPtrVector(*value.Get(), names);
        return names;
    }

    // The version history test; a failing call counts as not in the target format.
    bool mbIsAlreadyInTargetFormat(std::int32_t& highest)
    {
        // Stays 0 when the history cannot be read, which miCore later treats as a low version.
        highest = 0;
        Bstr path(m_path);
        Variant history;
        HRESULT hr = m_app->VersionHistory(path.Get(), history.Put());
        if (FAILED(hr)) {
            if (m_log) m_log->mvWriteLine(false, L"VersionHistory() failed. Error code 0x%08X", static_cast<unsigned>(hr));
            return false;
        }
        std::vector<std::wstring> texts;
        gvSafeArrayToPtrVector(*history.Get(), texts);
        return gbIsHistoryInTargetFormat(texts, m_mgr.miGetTargetVersion(), highest);
    }

    // Can return an empty pointer with the reasons in errors and warnings, so callers must test
    // the document as well as the call. Both counters are reset first and hold only this open's
    // flags.
    ComPtr<IVortDoc> mpoOpen(long& errors, long& warnings)
    {
        Bstr path(m_path);
        Bstr configuration(L"");
        errors = warnings = 0;
        ComPtr<IVortDoc> doc;
        m_mgr.mvCall(L"OpenDoc6()", m_app->OpenDoc6(path.Get(), m_fileType, 0x21, configuration.Get(), &errors,
                                                    &warnings, doc.Put()));
        return doc;
    }

    // Sets only the marks that are asked for and leaves the others as they are. A null
    // configuration is accepted, because a document may have no active one.
    void mvMarkConfiguration(IVortConfiguration* configuration, bool rebuildMark, bool displayMark)
    {
        if (!configuration) return;
        if (rebuildMark) mvCheck(configuration->put_RebuildMark(VARIANT_TRUE));
        if (displayMark) mvCheck(configuration->put_DisplayDataMark(VARIANT_TRUE));
    }

    // The active configuration's name ("" when there is none, as for drawings).
    std::wstring msActiveConfiguration(ComPtr<IVortConfiguration>& configuration)
    {
        m_mgr.mvCall(L"IGetActiveConfiguration()", m_doc->IGetActiveConfiguration(configuration.Put()));
        if (!configuration) return std::wstring();
        Bstr name;
        mvCheck(configuration->get_Name(name.Put()));
        return name.Str();
    }

    void mvShowConfiguration(const std::wstring& name)
    {
        Bstr n(name);
        VARIANT_BOOL done = VARIANT_FALSE;
        m_mgr.mvCall(L"ShowConfiguration2()", m_doc->ShowConfiguration2(n.Get(), &done));
    }

    void mvForceRebuild()
    {
        VARIANT_BOOL done = VARIANT_FALSE;
        m_mgr.mvCall(L"ForceRebuild3()", m_doc->ForceRebuild3(VARIANT_TRUE, &done));
    }

    // Marks the active configuration first, then shows each of the others to reach it, and ends on
    // the one that was active. With Default active and the names Default, A and B, the order is:
    // mark Default, show and mark A, show and mark B, show Default.
    void mvApplyMarks(bool rebuildMark, bool displayMark)
    {
        ComPtr<IVortConfiguration> configuration;
        const std::wstring remembered = msActiveConfiguration(configuration);
        mvMarkConfiguration(configuration.Get(), rebuildMark, displayMark);
        Variant names;
        // With S_OK this only notes the label; the real call follows below, and a failure in
        // mvNames is then reported under this name.
        m_mgr.mvCall(L"GetConfigurationNames()", S_OK);
        for (const auto& name : mvNames(m_doc->GetConfigurationNames(names.Put()), names)) {
            // The remembered configuration already has its marks, so showing it again here would
            // be wasted work.
            if (gbSameName(name, remembered)) continue;
            mvShowConfiguration(name);
            ComPtr<IVortConfiguration> other;
            mvCheck(m_doc->IGetActiveConfiguration(other.Put()));  // the label stays "ShowConfiguration2()"
            mvMarkConfiguration(other.Get(), rebuildMark, displayMark);
        }
        // An empty name means there was no active configuration, so there is none to go back to.
        if (!remembered.empty()) mvShowConfiguration(remembered);
    }

    // Without the force option one plain rebuild is enough. With it, the bill of materials is
    // refreshed, the whole document is rebuilt, and for type 3 each sheet is activated once before
    // the former sheet is made current again.
    void mvRebuild()
    {
        if (!m_mgr.m_forceRebuild) {
            m_mgr.mvCall(L"Rebuild()", m_doc->Rebuild(1));
            return;
        }
        // Noted before RefreshBom, so a failure there and in the sheet steps further down is
        // reported as ForceRebuild3().
        m_mgr.mvCall(L"ForceRebuild3()", S_OK);
        mvCheck(m_doc->RefreshBom());
        mvForceRebuild();
        if (m_fileType != 3) return;
        ComPtr<IVortDrawing> drawing;
        HRESULT hr = m_doc->QueryInterface(__uuidof(IVortDrawing), drawing.PutVoid());
        // A document without the drawing interface has no sheets to visit and counts as done;
        // other failures are thrown by the check below.
        if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !drawing)) return;
        mvCheck(hr);
        Variant names;
        const std::vector<std::wstring> sheets = mvNames(drawing->GetSheetNames(names.Put()), names);
        ComPtr<IVortSheet> current;
        mvCheck(drawing->GetCurrentSheet(current.Put()));
        mvRequire(current);
        Bstr currentName;
        // The name must be read before the loop, since activating the sheets changes which one is
        // current.
        mvCheck(current->get_Name(currentName.Put()));
        for (const auto& sheet : sheets) {
            Bstr n(sheet);
            VARIANT_BOOL done = VARIANT_FALSE;
            mvCheck(drawing->ActivateSheet(n.Get(), &done));
        }
        VARIANT_BOOL done = VARIANT_FALSE;
        mvCheck(drawing->ActivateSheet(currentName.Get(), &done));
    }

    // Shows every other configuration and returns to the first one last, so the document is saved
    // with the same configuration active as when it was opened. With the force option each is
    // rebuilt while it is shown, including the remembered one at the end.
    void mvActivateAllConfigurations()
    {
        ComPtr<IVortConfiguration> configuration;
        const std::wstring remembered = msActiveConfiguration(configuration);
        Variant names;
        m_mgr.mvCall(L"GetConfigurationNames()", S_OK);
        for (const auto& name : mvNames(m_doc->GetConfigurationNames(names.Put()), names)) {
            if (gbSameName(name, remembered)) continue;
            mvShowConfiguration(name);
            if (m_mgr.m_forceRebuild) mvForceRebuild();
        }
        if (!remembered.empty()) {
            mvShowConfiguration(remembered);
            if (m_mgr.m_forceRebuild) mvForceRebuild();
        }
    }

    // Resets both counters, so after a second save they describe that save alone. The result is
    // the application's own flag; a call can succeed and still return false here.
    bool mbSave(long& errors, long& warnings)
    {
        errors = warnings = 0;
        VARIANT_BOOL ok = VARIANT_FALSE;
        m_mgr.mvCall(L"Save3()", m_doc->Save3(m_fileType == 3 ? 0x11 : 0x5, &errors, &warnings, &ok));
        return ok != VARIANT_FALSE;
    }

    // True when the file-format library asks for another save.
    bool mbNeedsSecondSave()
    {
        ComPtr<IKltFileFormat> format;
        HRESULT hr = FileFormatMgr::moGetShared().mhGetFormat(m_path.c_str(), format.Put(), KLT_FORMAT_CADDOCUMENT,
                                                              nullptr, nullptr, true);
        mvCheck(FAILED(hr) ? hr : S_OK);
        mvRequire(format);
        ComPtr<IUnknown> result;
        return format->CheckFile(m_path.c_str(), 0, result.Put()) == KLT_E_BOMDATAMISSING;
    }

    // Runs the steps in a fixed order: checks that need no open document, preferences, open,
    // options, rebuild, save, and the judgement of the flags. Outcomes found by looking at flags
    // are returned directly and are not retried; a ComError leaves through miRun, which may ask
    // for a retry.
    ConvertResult miCore()
    {
        m_fileType = giConvertFileType(m_path);
        m_app = m_mgr.mpoGetCadApp();
        if (!m_app) {
            mvRecord(462, L"Conversion Terminated. Vortan pointer is null.");
            return ConvertResult::CadFailure;
        }
        ComPtr<IVortApp> holdApp(m_app);

        std::int32_t highest = 0;
        // The history test stands first on purpose of its side effect: highest must be filled even
        // when files in the target format are processed too, because the toggle 209 step depends
        // on it.
        if (mbIsAlreadyInTargetFormat(highest) && !m_mgr.m_processTargetFormat) {
            // A converted reference makes this file count as converted, although it is not opened
            // or saved here.
            if (m_mgr.mbHasConvertedReference(m_record, m_version->version)) return ConvertResult::Converted;
            mvLogFileLine(true, 147, L"INFO: <Batch No: %ld> DocID: %ld File '%s' Version: %ld already in target format.");
            return ConvertResult::Skipped;
        }
        // Skips a version only if it is neither the latest nor the where-used one. With latest 7
        // and where-used 4, version 5 is skipped while 4 and 7 go on.
        if (m_mgr.mbIsLatestParentMode() && m_version->version != m_record->latestVersion &&
            m_version->version != m_record->whereUsedVersion) {
            mvLogFileLine(true, 463,
                          L"INFO: <Batch No: %ld> DocID: %ld File '%s' Version: %ld  is ignored because it is refrenced as "
                          L"non-latest version and user exclusively selected 'Overwrite : Latest Version' in Version "
                          L"Settings.");
            if (m_mgr.mbSetConversionReason(
                    *m_version, gsText(464, L"File is ignored because it is refrenced as non-latest version and user "
                                               L"exclusively selected 'Overwrite : Latest Version' in Version Settings.")))
                m_version->ignored = true;
            return ConvertResult::Skipped;
        }

        // Created after the early returns, which change no preference. It is destroyed on leaving
        // miCore, so the settings are back before miRun handles an exception.
        PreferenceGuard preferences(m_mgr, m_app);
        {
            if (!preferences.mbSetWorkingDirectory(gsFolderPart(m_path))) {
                if (m_log) {
                    m_log->mvWriteLineId(true, 135,
                                         L"ERROR: <Batch No: %ld> DocID: %ld Failed to set current working directory for file '%s'.",
                                         static_cast<long>(m_mgr.m_batchStamp), static_cast<long>(m_record->documentId),
                                         m_path.c_str());
                }
                mvLogFileLine(true, 465, L"ERROR: <Batch No: %ld> DocID: %ld Failed to convert file '%s' Version: %ld.");
                mvRecord(472, L"Failed to set current working directory for file.");
                return ConvertResult::Failed;
            }
        }

        std::vector<BatchEntry> references;
        m_mgr.mvGetReferences(m_record, m_version->version, references);
        // The search list is widened only if the file has references and its record knows more
        // than one folder; otherwise the user's list stays untouched.
        if (!references.empty() && m_record->folderPaths.size() > 1) {
            Bstr kept;
            m_mgr.mvCall(L"GetSearchFolders()", m_app->GetSearchFolders(0, kept.Put()));
            const std::wstring keptText = kept.Str();
            // Semicolons at the ends are trimmed to avoid empty entries. A kept list "A;;" with
            // the folders P and Q becomes "A;P;Q"; an empty one first becomes ";P;Q" and then
            // "P;Q". The untrimmed text is what gets restored.
            std::wstring list = keptText;
            while (!list.empty() && list.back() == L';') list.pop_back();
            for (const auto& [folderId, path] : m_record->folderPaths) list += L";" + gsFolderPart(path);
            while (!list.empty() && list.front() == L';') list.erase(0, 1);
            preferences.mvKeepSearchFolders(keptText);
            Bstr newList(list);
            VARIANT_BOOL done = VARIANT_FALSE;
            m_mgr.mvCall(L"SetSearchFolders()", m_app->SetSearchFolders(0, newList.Get(), &done));
            preferences.mvSetToggle(0);
        }

        preferences.mvSetToggle(90);
        // Must be cleared before the open, because it is read right after it as the answer for
        // this file; a value left by an earlier file would be taken for this one.
        m_mgr.m_referenceMissing = false;
        long errors = 0, warnings = 0;
        m_doc = mpoOpen(errors, warnings);
        if (m_log)
            m_log->mvWriteLineId(false, 348, L"INFO: <Batch No: %ld> DocID: %ld File '%s' Version: %ld opened at '%s'.",
                                 static_cast<long>(m_mgr.m_batchStamp), static_cast<long>(m_record->documentId),
                                 m_path.c_str(), static_cast<long>(m_version->version), gsLogTimeStamp().c_str());
        // The list and toggle 0 serve only this open, so they go back at once rather than at the
        // end. Both calls do nothing if the branch above was not taken.
        preferences.mvRestoreSearchFolders();
        preferences.mvRestoreToggle(0);

        if (m_mgr.m_referenceMissing) {
            if (m_mgr.m_ignoreMissingRefs) {
                mvLogFileLine(true, 148,
                              L"INFO: <Batch No: %ld> DocID: %ld File '%s' Version: %ld ignored because of missing references.");
                mvRecord(473, L"File is ignored because of missing references.");
                return ConvertResult::MissingRefsIgnored;
            }
            // Missing references are accepted here, so their bit is taken out before the flags are
            // judged: 0x2 becomes 0, while 0x3 keeps 0x1 and is still examined.
            errors &= ~0x2L;
        }
        // No document is a failure even when the flags show no error.
        if (!m_doc || gbIsOpenFailure(errors, warnings)) {
            mvLogFileLine(true, 466, L"ERROR: <Batch No: %ld> DocID: %ld Failed to convert file '%s' Version: %ld. Reason: ");
            gvLogOpenMessages(m_log, errors, warnings);
            m_mgr.mbSetConversionReason(*m_version, gsBuildOpenMessage(errors, warnings));
            return ConvertResult::Failed;
        }
        if (gbHasReportableOpenWarnings(warnings)) {
            mvLogFileLine(true, 137, L"WARNING: <Batch No: %ld> DocID: %ld While opening file '%s' Version: %ld. Reason: ");
            gvLogOpenMessages(m_log, errors, warnings);
        }

        // Also true when the history could not be read, as highest is then 0. The toggle is set on
        // the document, not on the application, so the guard does not keep or restore it.
        if (highest < 2200) {
            VARIANT_BOOL done = VARIANT_FALSE;
            m_mgr.mvCall(L"SetUserPreferenceToggle()",
                         m_doc->SetUserPreferenceToggle(209, m_mgr.m_autoUpdateBom ? VARIANT_TRUE : VARIANT_FALSE, &done));
        }

        ComPtr<IVortDocUpgrades> extension;
        // The interface may be missing without an error. Only the custom property step insists on
        // it; the cosmetic thread step is left out instead.
        mvCheck(m_doc->get_Upgrades(extension.Put()));
        if (gbIsOptionSelected(m_mgr.m_customProperties, m_fileType)) {
            mvRequire(extension);
            VARIANT_BOOL done = VARIANT_FALSE;
            mvCheck(extension->UpgradeCustomProperties(VARIANT_TRUE, &done));
        }
        const bool rebuildMark = gbIsOptionSelected(m_mgr.m_rebuildMark, m_fileType);
        const bool displayMark = gbIsOptionSelected(m_mgr.m_displayDataMark, m_fileType);
        // The marks come before the rebuild and leave the original configuration active, so
        // mvRebuild starts from the same one as without marks.
        if (rebuildMark || displayMark) mvApplyMarks(rebuildMark, displayMark);
        mvRebuild();
        preferences.mvSetToggle(15);
        if (m_fileType != 3 && m_mgr.m_activateAllConfigurations) mvActivateAllConfigurations();
        if (m_mgr.m_upgradeCosmeticThreads && extension) {
            long upgraded = 0;
            mvCheck(extension->UpgradeCosmeticThreads(&upgraded));
        }

        bool ok = mbSave(errors, warnings);
        // Toggle 90 was on from before the open and toggle 15 since the rebuild. Both go back
        // before the possible second open and save.
        preferences.mvRestoreToggle(90);
        preferences.mvRestoreToggle(15);
        if (m_log)
            m_log->mvWriteLineId(false, 349, L"INFO: <Batch No: %ld> DocID: %ld File '%s' Version: %ld saved at '%s'.",
                                 static_cast<long>(m_mgr.m_batchStamp), static_cast<long>(m_record->documentId),
                                 m_path.c_str(), static_cast<long>(m_version->version), gsLogTimeStamp().c_str());

        if (m_mgr.m_resaveMissingBomData && mbNeedsSecondSave()) {
            // Kept apart from errors and warnings, so the flags of the re-open do not mix with
            // those of the save that are judged below.
            long reopenErrors = 0, reopenWarnings = 0;
            m_doc = mpoOpen(reopenErrors, reopenWarnings);
            // Its own text: the re-open line names only the file and the time.
            if (m_log) m_log->mvWriteLine(false, L"INFO: File '%s' Re-opened at '%s'.", m_path.c_str(), gsLogTimeStamp().c_str());
            // A re-open without a document throws here and so follows the retry path, unlike the
            // first open, which gives Failed.
            mvRequire(m_doc);
            mvCheck(m_doc->RefreshBom());
            // Replaces the first save's result and flags: from here on only the second save
            // decides the outcome.
            ok = mbSave(errors, warnings);
            if (ok && m_log)
                m_log->mvWriteLine(false, L"INFO: File '%s' Re-saved at '%s'.", m_path.c_str(), gsLogTimeStamp().c_str());
        }

        // Either sign is enough: the application's flag or an error bit. Warnings alone are logged
        // below and the file still counts as converted.
        if (!ok || gbHasSaveErrors(errors)) {
            mvLogFileLine(true, 466, L"ERROR: <Batch No: %ld> DocID: %ld Failed to convert file '%s' Version: %ld. Reason: ");
            gvLogSaveMessages(m_log, errors, warnings);
            m_mgr.mbSetConversionReason(*m_version, gsBuildSaveMessage(errors, warnings));
            return ConvertResult::Failed;
        }
        if (gbHasSaveWarnings(warnings)) {
            mvLogFileLine(true, 146, L"WARNING: <Batch No: %ld> DocID: %ld While saving file '%s' Version: %ld. Reason: ");
            gvLogSaveMessages(m_log, errors, warnings);
        }
        return ConvertResult::Converted;
    }

    CVNUpgradeMgr& m_mgr;
    // Neither pointer is owned, and both may be null until miRun has checked them; the steps after
    // that rely on them.
    CUpgradeMgr::_CONVFILEINFO* m_record;
    CUpgradeMgr::_FILEVERSION* m_version;
    // May be null, so each use has to be guarded.
    LogFile* m_log;
    std::wstring m_path;
    long m_fileType = 0;
    IVortApp* m_app = nullptr;
    // Released with this object, that is, before miConvertFile asks the application to close all
    // documents.
    ComPtr<IVortDoc> m_doc;
};

// The folder of the held CAD process's image, else of the installed program.
std::wstring gsCadImageFolder(CVNUpgradeMgr& mgr)
{
    if (HANDLE process = mgr.mhGetCadProcess()) {
        wchar_t image[MAX_PATH * 2] = L"";
        // Goes in as the buffer size in characters. If the query fails, for example because the
        // path does not fit, the installed program's folder is used; if that is unknown too, the
        // result is empty.
        DWORD size = MAX_PATH * 2;
        if (::QueryFullProcessImageNameW(process, 0, image, &size)) return gsFolderPart(image);
    }
    std::wstring exe;
    return mgr.mbGetCadExePath(exe) ? gsFolderPart(exe) : std::wstring();
}

}  // namespace

// Converts one entry under the hang watchdog and then tidies up by result. CadFailure and
// RetryRequested return at once without closing documents; every other result closes them, and
// restarts the application if that fails.
ConvertResult CVNUpgradeMgr::miConvertFile(_CONVFILEINFO* record, _FILEVERSION* version)
{
    mvStartHangWatchdog();
    // The temporary object ends with this statement, so its document reference is gone before the
    // cleanup. ComError and bad_alloc come back as results, so the watchdog is stopped after them
    // as well.
    const ConvertResult result = FileConversion(*this, record, version).miRun();
    mvStopHangWatchdog();

    // Runs for the first converted file after the flag was set, then clears it. Skipped or failed
    // files leave it pending for a later one.
    if (result == ConvertResult::Converted && m_baselinePending) {
        giTerminateProcesses(gsCadImageFolder(*this), L"VORTQUIT.exe");
        miCheckCadMemory(true);
        m_baselinePending = false;
    }
    if (result == ConvertResult::CadFailure || result == ConvertResult::RetryRequested) {
        giTerminateProcesses(gsCadImageFolder(*this), L"VORTQUIT.exe");
        return result;
    }
    if (m_cadApp) {
        try {
            WatchedCadCalls watched(*this);
            VARIANT_BOOL done = VARIANT_FALSE;
            mvCall(L"CloseAllDocuments()", m_cadApp->CloseAllDocuments(VARIANT_TRUE, &done));
        } catch (const ComError& e) {
            if (m_mainLog) {
                m_mainLog->mvWriteLineId(true, 201, L"%s failed with error code 0x%08X.", e.GetLabel().c_str(),
                                         static_cast<unsigned>(e.GetErrorCode()));
                m_mainLog->mvWriteLineId(true, 436, L"Restarting VORTAN instance.");
            }
            // Starts a new instance only if the old one was closed. The conversion's result is
            // returned unchanged, since the trouble came after it.
            if (mbCloseCadApp(true)) mbStartCadApp(gsCadProgramPath(*this).c_str(), false, true);
        }
    }
    return result;
}
