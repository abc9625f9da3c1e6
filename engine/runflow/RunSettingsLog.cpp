/*
 * Writes a run's settings twice, side by side: readable paragraphs go to the main log and
 * name/value rows to the CSV log. gvWriteRunSettings goes through the search criteria first and
 * the manager's options after them, and sends nearly all of it through one SettingsWriter, which
 * tolerates a missing main log and leaves CSV failures to RunCsvRows. Ids of workflow states and
 * variables become names through the callbacks in RunCriteriaNames; goVaultCriteriaNames supplies
 * callbacks that search the vault at the time they are called.
 */
#include "runflow/RunSettingsLog.h"
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "csv/CsvFileWriterTRVT.h"
#include "manager/UpgradeMgr.h"
#include "runflow/RunCsvLog.h"
#include "state/WizardState.h"
#include "util/LogFile.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"

namespace {

std::wstring gsUpgradeSettings(int id, const wchar_t* english)
{
    return TSS_internal(id, L"Upgrade Settings", nullptr, english);
}

// A "%s" format filled with an empty text (the CSV name of a main log line).
std::wstring gsEmptyPlaceholder(const std::wstring& format)
{
    return gsFormat(format.c_str(), L"");
}

// A "...: %s" format without its value part.
std::wstring gsLabelOf(const std::wstring& format)
{
    std::wstring label = gsEmptyPlaceholder(format);
    // With the English text "Shared location for work instruction files: %s" the filled format
    // ends in ": "; the space goes first, then the colon. The test for empty comes first because
    // back() on an empty string is undefined.
    while (!label.empty() && (label.back() == L' ' || label.back() == L':'))
        label.pop_back();
    return label;
}

std::wstring gsFlag(bool value)
{
    return value ? L"1" : L"0";
}

// Writes paragraphs to the main log and setting rows to the CSV log.
class SettingsWriter {
public:
    // The same log goes to RunCsvRows, so a CSV failure is reported among the paragraphs written
    // here.
    SettingsWriter(LogFile* log, CsvFileWriterTRVT* csv) : m_log(log), m_csv(csv, log) {}

    // One paragraph of the main log, formatted with the values.
    template <typename... Args>
    void mvParagraph(bool mirror, int id, const std::wstring& format, Args... values)
    {
        // The values must match the placeholders of the format in type and order, so callers pass
        // text as c_str() and flags as int.
        if (m_log)
            m_log->mvWriteParagraphId(mirror, id, format.c_str(), values...);
    }
    void mvText(bool mirror, const std::wstring& text)
    {
        // The text is passed as an argument and not as the format, so a percent sign in a
        // translation is printed as it stands.
        if (m_log)
            m_log->mvWriteParagraph(mirror, L"%s", text.c_str());
    }
    void mvRow(const std::wstring& name, const std::wstring& value = std::wstring(),
               const std::wstring& extra = std::wstring())
    {
        m_csv.mvSetting(name, value, extra);
    }
    // An on/off option: "<format>: %d" in the log, (name, 0 or 1) in the CSV log.
    void mvOption(int id, const wchar_t* english, int csvId, const wchar_t* csvEnglish, bool value)
    {
        // Two text ids are needed because the log text carries the ": %d" placeholder while the
        // CSV name is the bare label, its value having a column of its own.
        mvParagraph(false, id, gsTranslatedFormat(id, english), value ? 1 : 0);
        mvRow(gsUpgradeSettings(csvId, csvEnglish), gsFlag(value));
    }
    // A CAD-side option group with its scope text.
    void mvGroup(int id, const wchar_t* english, int csvId, const wchar_t* csvEnglish, const upgrade::CadOption& o)
    {
        const bool enabled = o.enabled != 0;
        const std::wstring scope = gsOptionScopeText(o.kind, o.scope, enabled);
        mvParagraph(false, id, gsTranslatedFormat(id, english), scope.c_str(), enabled ? 1 : 0);
        // The scope becomes part of the row's name. Custom properties enabled with scope 3 give
        // "Upgrade Custom Properties (Parts Only)" with 1; disabled they give "Upgrade Custom
        // Properties (Option not selected)" with 0.
        mvRow(gsUpgradeSettings(csvId, csvEnglish) + L" (" + scope + L")", gsFlag(enabled));
    }

private:
    LogFile* m_log;
    // One object serves all the setting rows, because it remembers a failure from one row to the
    // next.
    RunCsvRows m_csv;
};

std::wstring gsObjectName(IKvdObject* object)
{
    Bstr name;
    gvThrowIfFailed(object->get_Name(name.Put()), L"get_Name()");
    return name.Str();
}

std::int32_t giObjectId(IKvdObject* object)
{
    long id = 0;
    gvThrowIfFailed(object->get_ID(&id), L"get_ID()");
    return id;
}

// Goes through the workflows and the states of each until an id matches, and stops at the first
// match. A state "Released" in a workflow "Parts" comes back as "Parts.Released".
std::wstring gsVaultStateName(IKvdVault* vault, std::int32_t stateId)
{
    if (!vault)
        return std::wstring();
    // A ComError from any call below, including the reading of a name, leads to the empty text at
    // the end. The name is only shown in the logs, so failing to find it must not stop the run.
    try {
        ComPtr<IKvdWorkflowMgr> workflows;
        // A vault object without this interface counts as one that knows no names, not as an
        // error.
        if (FAILED(vault->QueryInterface(__uuidof(IKvdWorkflowMgr), workflows.PutVoid())))
            return std::wstring();
        // Position 0 marks the end of the list. The loop relies on GetNextWorkflow to move wfPos
        // on, so that call has to come before the continue; otherwise a null workflow would be
        // asked for again without end.
        LONGLONG wfPos = 0;
        gvThrowIfFailed(workflows->GetFirstWorkflowPosition(&wfPos), L"GetFirstWorkflowPosition()");
        while (wfPos != 0) {
            // Declared inside the loop, so each pass starts with an empty pointer and releases its
            // workflow at the end.
            ComPtr<IKvdWorkflow> workflow;
            gvThrowIfFailed(workflows->GetNextWorkflow(&wfPos, workflow.Put()), L"GetNextWorkflow()");
            if (!workflow)
                continue;
            LONGLONG statePos = 0;
            gvThrowIfFailed(workflow->GetFirstStatePosition(&statePos), L"GetFirstStatePosition()");
            while (statePos != 0) {
                ComPtr<IKvdState> state;
                gvThrowIfFailed(workflow->GetNextState(&statePos, state.Put()), L"GetNextState()");
                if (state && giObjectId(state.Get()) == stateId)
                    return gsObjectName(workflow.Get()) + L"." + gsObjectName(state.Get());
            }
        }
    } catch (const ComError&) {
    }
    return std::wstring();
}

// The same kind of search as gsVaultStateName, but over one flat list, and with the variable's
// name returned alone. No match, a missing interface and a ComError all give an empty text.
std::wstring gsVaultVariableName(IKvdVault* vault, std::int32_t variableId)
{
    if (!vault)
        return std::wstring();
    try {
        ComPtr<IKvdVariableMgr5> variables;
        if (FAILED(vault->QueryInterface(__uuidof(IKvdVariableMgr5), variables.PutVoid())))
            return std::wstring();
        LONGLONG pos = 0;
        gvThrowIfFailed(variables->GetFirstVariablePosition(&pos), L"GetFirstVariablePosition()");
        while (pos != 0) {
            ComPtr<IKvdVariable> variable;
            gvThrowIfFailed(variables->GetNextVariable(&pos, variable.Put()), L"GetNextVariable()");
            if (variable && giObjectId(variable.Get()) == variableId)
                return gsObjectName(variable.Get());
        }
    } catch (const ComError&) {
    }
    return std::wstring();
}

}  // namespace

RunCriteriaNames goVaultCriteriaNames(IKvdVault* vault)
{
    // Each lambda copies this smart pointer and so holds its own reference; the names stay usable
    // after this function has returned. With a null vault the lookups give empty texts.
    ComPtr<IKvdVault> held(vault);
    RunCriteriaNames names;
    names.stateName = [held](std::int32_t id) { return gsVaultStateName(held.Get(), id); };
    names.variableName = [held](std::int32_t id) { return gsVaultVariableName(held.Get(), id); };
    return names;
}

std::wstring gsOptionScopeText(std::int32_t kind, std::int32_t scope, bool enabled)
{
    // Tested before the scope, so a scope still stored in an option that is switched off does not
    // appear in the logs.
    if (!enabled)
        return gsUpgradeSettings(1159, L"Option not selected");
    // The same scope number can be valid for one kind and not for another: scope 5 is "Drawings
    // Only" for kind 1 but empty for the others, while scope 2 has a text only in the second
    // switch.
    if (kind == 1) {  // custom properties
        switch (scope) {
        case 1: return gsUpgradeSettings(1146, L"All Parts, Assemblies and Drawings");
        case 3: return gsUpgradeSettings(1151, L"Parts Only");
        case 4: return gsUpgradeSettings(1152, L"Assemblies Only");
        case 5: return gsUpgradeSettings(1149, L"Drawings Only");
        default: return std::wstring();
        }
    }
    switch (scope) {  // the rebuild and display data marks
    case 2: return gsUpgradeSettings(1150, L"All Parts and Assemblies");
    case 3: return gsUpgradeSettings(1151, L"Parts Only");
    case 4: return gsUpgradeSettings(1152, L"Assemblies Only");
    default: return std::wstring();
    }
}

// The order of the blocks is the order of the lines in both logs, so moving a block changes the
// output.
void gvWriteRunSettings(const CUpgradeMgr& m, const SearchCriteria& criteria, LogFile* mainLog,
                        CsvFileWriterTRVT* csv, const RunCriteriaNames& names,
                        const std::function<void()>& afterFirstRow)
{
    SettingsWriter w(mainLog, csv);

    const std::wstring started = gsTranslatedFormat(173, L"Upgrade process started at %s");
    // Taken once, so that the paragraph and the CSV row show the same time.
    const std::wstring now = gsLogTimeStamp();
    w.mvParagraph(true, 173, started, now.c_str());
    // The CSV name is the log format with its placeholder emptied, "Upgrade process started at "
    // in English, and the time goes to the value column.
    w.mvRow(gsEmptyPlaceholder(started), now);
    // Runs whether or not the CSV row reached its file, since mvRow returns nothing. Calling an
    // empty std::function would throw, hence the test.
    if (afterFirstRow)
        afterFirstRow();

    // This paragraph has no counterpart in the CSV log.
    if (criteria.csvMode && !criteria.csvPath.empty())
        w.mvParagraph(true, 474, gsTranslatedFormat(474, L"CSV file used: %s"), criteria.csvPath.c_str());

    // Goes to the log directly, because this format uses the numbered inserts %1 and %2 and needs
    // mvWriteParagraphArgs, which SettingsWriter does not wrap. That is why the null test is
    // repeated here.
    if (mainLog)
        mainLog->mvWriteParagraphArgs(false, 356, L"Korvid %1 build number '%2'", kVaultClientRelease,
                                      kVaultClientBuild);
    w.mvRow(L"Korvid Version", kVaultClientRelease);
    w.mvRow(L"Korvid Build No", kVaultClientBuild);

    w.mvText(false, gsText(357, L"Traviso Tool Settings:"));

    const std::wstring types = gsTranslatedFormat(358, L"Files of type: %s");
    // An empty pattern is shown as the text for all file types, so neither log gets a blank value.
    const std::wstring filter =
        criteria.fileNamePattern.empty() ? gsText(193, L"<All VN file types>") : criteria.fileNamePattern;
    w.mvParagraph(false, 358, types, filter.c_str());
    w.mvRow(gsEmptyPlaceholder(types), filter);

    if (!criteria.folders.empty()) {
        // The flag is read from the first folder and written once for the whole list: three
        // folders give one "Include SubFolders" row and three "Look in folder" rows.
        const bool recursive = criteria.folders.front().recursive;
        w.mvParagraph(false, 374, gsTranslatedFormat(374, L"Include SubFolders: %d"), recursive ? 1 : 0);
        w.mvRow(TSS_internal(1008, L"Search for Files", nullptr, L"Include SubFolders"), gsFlag(recursive));
        const std::wstring lookIn = gsTranslatedFormat(378, L"Look in folder: %s");
        for (const FolderCriterion& folder : criteria.folders) {
            w.mvParagraph(false, 378, lookIn, folder.path.c_str());
            w.mvRow(gsEmptyPlaceholder(lookIn), folder.path);
        }
    }

    // -1 means that the search has no state criterion, and nothing is written. For any other id
    // the line is written even if its name cannot be found; the name is then empty.
    if (criteria.workflowStateId != -1) {
        const std::wstring state = gsTranslatedFormat(379, L"State : %s");
        const std::wstring name = names.stateName ? names.stateName(criteria.workflowStateId) : std::wstring();
        w.mvParagraph(false, 379, state, name.c_str());
        w.mvRow(gsEmptyPlaceholder(state), name);
    }

    const std::wstring variableFormat = gsTranslatedFormat(380, L"%s : %s For %s");
    // Unused slots are skipped but the numbering follows the slot, not the count: with only slots
    // 0 and 2 in use the rows are "Variable 1" and "Variable 3". In the CSV row the variable's
    // name is the value and the searched value is the extra column.
    for (int n = 0; n < 3; ++n) {
        const VariableCriterion& v = criteria.variables[n];
        if (v.variableId == -1)
            continue;
        const std::wstring label = gsFormat(L"Variable %d", n + 1);
        const std::wstring name = names.variableName ? names.variableName(v.variableId) : std::wstring();
        w.mvParagraph(false, 380, variableFormat, label.c_str(), name.c_str(), v.value.c_str());
        w.mvRow(label, name, v.value);
    }

    const std::wstring relinked = gsText(360, L"Files are re-linked to the new version");
    // Writes the mode's text and, when files are re-linked, a second line. Only the main log takes
    // relinkLogText, which may be indented; the CSV row always gets the plain text.
    auto newVersionMode = [&](int id, const wchar_t* english, const std::wstring& relinkLogText) {
        const std::wstring text = gsText(id, english);
        w.mvText(false, text);
        w.mvRow(text);
        if (m.m_relinkToNewVersion) {
            w.mvText(false, relinkLogText);
            w.mvRow(relinked);
        }
    };
    // Shared by the two overwrite modes; the modes that create new versions do not write this
    // setting.
    auto brokenReferences = [&] {
        w.mvParagraph(false, 386, gsTranslatedFormat(386, L"Skip calculation of broken references: %d"),
                      m.m_skipBrokenRefCheck ? 1 : 0);
        w.mvRow(gsUpgradeSettings(443, L"Skip calculation of broken references"), gsFlag(m.m_skipBrokenRefCheck));
    };
    // There is no default case: a mode value outside these five writes no mode line, and the
    // options below still follow.
    switch (m.m_upgradeMode) {
    case UpgradeMode::NewVersion:
        newVersionMode(366, L"Create new version of files", relinked);
        break;
    case UpgradeMode::NewVersionMoveRevision:
        newVersionMode(359, L"Create new version of files and move revision", relinked);
        break;
    case UpgradeMode::NewVersionIncrementRevision:
        newVersionMode(361, L"Create new version of files and increment revision", L"  " + relinked);
        break;
    case UpgradeMode::OverwriteAllVersions: {
        const std::wstring text = gsText(363, L"Overwrite all versions of files");
        w.mvText(false, text);
        w.mvRow(text);
        brokenReferences();
        break;
    }
    case UpgradeMode::OverwriteVersion: {
        const struct { bool chosen; int id; const wchar_t* english; } variants[] = {
            {m.m_overwriteLatestWithRevision, 452, L"Overwrite Latest Version with a revision"},
            {m.m_overwriteVersionWithRevision, 364, L"Overwrite Version with a revision"},
            {m.m_overwriteLatestVersion, 365, L"Overwrite Latest version of selected files"},
        };
        // The three flags are tested independently and the loop does not stop at the first hit. If
        // the first and third are set, both texts are written, in table order.
        for (const auto& variant : variants) {
            if (!variant.chosen)
                continue;
            const std::wstring text = gsText(variant.id, variant.english);
            w.mvText(false, text);
            w.mvRow(text);
        }
        brokenReferences();
        break;
    }
    }

    // From here to the last mvOption each setting is written even when it is off, with a 0. The
    // count and the location after them appear only when they are set.
    w.mvOption(368, L"Save pre-2003 drawings with \"Automatic update of BOM\": %d", 1029,
               L"Save pre-2003 drawings with \"Automatic update of BOM\"", m.m_autoUpdateBom);
    w.mvOption(434, L"Upgrade pre-2019 cosmetic thread features to new architecture: %d", 1030,
               L"Upgrade pre-2019 cosmetic thread features to new architecture", m.m_upgradeCosmeticThreads);
    w.mvGroup(439, L"Upgrade Custom Properties (%s): %d", 1144, L"Upgrade Custom Properties", m.m_customProperties);
    w.mvGroup(440, L"Add rebuild mark to all configurations (%s): %d", 1145,
              L"Add rebuild mark to all configurations", m.m_rebuildMark);
    w.mvGroup(438, L"Add display data mark to all configurations (%s): %d", 1143,
              L"Add display data mark to all configurations", m.m_displayDataMark);
    w.mvOption(441, L"Re-save files with Missing data necessary for BOM: %d", 1058,
               L"Re-save files with Missing data necessary for BOM", m.m_resaveMissingBomData);
    w.mvOption(369, L"Ignore files containing missing references: %d", 1031,
               L"Ignore files containing missing references", m.m_ignoreMissingRefs);
    w.mvOption(370, L"Do complete rebuild (Ctrl+Q) on files: %d", 1080, L"Do complete rebuild (Ctrl+Q) on files",
               m.m_forceRebuild);
    w.mvOption(371, L"Process files already in target format: %d", 1081, L"Process files already in target format",
               m.m_processTargetFormat);
    w.mvOption(385, L"Activate all configurations before saving: %d", 1117,
               L"Activate all configurations before saving", m.m_activateAllConfigurations);

    if (m.m_workInstructionFileCount > 0) {
        // The cast makes the argument fit the %d of the format; the CSV row takes the number as
        // text.
        w.mvParagraph(false, 372, gsTranslatedFormat(372, L"Number of work instruction files to create: %d"),
                      static_cast<int>(m.m_workInstructionFileCount));
        w.mvRow(gsUpgradeSettings(1035, L"Number of work instruction files to create"),
                std::to_wstring(m.m_workInstructionFileCount));
    }
    if (!m.m_workInstructionLocation.empty()) {
        const std::wstring location = gsTranslatedFormat(373, L"Shared location for work instruction files: %s");
        w.mvParagraph(false, 373, location, m.m_workInstructionLocation.c_str());
        // Uses gsLabelOf, so this CSV name loses its colon and trailing space, unlike the rows
        // above that go through gsEmptyPlaceholder.
        w.mvRow(gsLabelOf(location), m.m_workInstructionLocation);
    }
}
