/*
 * Names, fills, closes and exports the run's CSV log. Write and close failures surface as
 * CsvFileWriter exceptions, which are caught here or handed to mvFailed and end as a line in the
 * main log. The export takes the manager's writer whether or not it is still open.
 */
#include "runflow/RunCsvLog.h"
#include "csv/CsvLogExport.h"
#include "manager/UpgradeMgr.h"
#include "runflow/RunFrame.h"
#include "runflow/RunProgress.h"
#include "state/WizardState.h"
#include "util/LogFile.h"

namespace {

const wchar_t* gsCsvFailureKind(int kind)
{
    switch (kind) {
    case CsvFileWriter::Exception::kOpen: return L"create";
    case CsvFileWriter::Exception::kClose: return L"close";
    default: return L"write";
    }
}

}  // namespace

// Folder "C:\Logs\\", prefix "A", no suffix and a stem of "Job" give
// "C:\Logs\A_Job_CSVLogData.txt"; an empty prefix or suffix drops its underscore too.
std::wstring gsCsvLogName(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                          const std::wstring& prefix, const std::wstring& suffix)
{
    std::wstring folder = logFolder;
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    std::wstring name = folder + L"\\";
    if (!prefix.empty())
        name += prefix + L"_";
    name += gsLogFileStem(workInstructionPath);
    if (!suffix.empty())
        name += L"_" + suffix;
    return name + L"_CSVLogData.txt";
}

void gvLogCsvFailure(LogFile* mainLog, const CsvFileWriter::Exception& e)
{
    if (mainLog)
        mainLog->mvWriteLine(false, L"ERROR: Failed to %s the CSV log file '%s' (error %d).",
                             gsCsvFailureKind(e.miKind), e.msPath.c_str(), e.miErrno);
}

void RunCsvRows::mvSetting(const std::wstring& name, const std::wstring& value, const std::wstring& extra)
{
    mvRow([&](CsvFileWriterTRVT& w) { w.mvWriteSettingRow(name, value, extra); });
}

// Ends the broken row on each failure but logs only the first, so a full disk does not put one
// error per row into the main log.
void RunCsvRows::mvFailed(const CsvFileWriter::Exception& e)
{
    m_writer->mvEndFailedRow();
    if (!m_failed)
        gvLogCsvFailure(m_mainLog, e);
    m_failed = true;
}

void gvCloseRunCsvLog(CUpgradeMgr& manager)
{
    if (!manager.m_csvLog || !manager.m_csvLog->mbIsOpen())
        return;
    // A failed close is logged and goes no further, so the caller's remaining steps still run.
    try {
        manager.m_csvLog->mvClose();
    } catch (const CsvFileWriter::Exception& e) {
        gvLogCsvFailure(manager.m_mainLog.get(), e);
    }
}

std::wstring CUpgradeMgr::msGetCsvLogPath()
{
    return m_csvLog ? m_csvLog->msGetPath() : std::wstring();
}

void CUpgradeMgr::mvExportLogToDB()
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    // Without a writer the export still runs (with no rows) when it is switched on.
    std::shared_ptr<CsvFileWriterTRVT> writer = m_csvLog ? m_csvLog : std::make_shared<CsvFileWriterTRVT>();
    // Without a wizard the export gets a null database and empty prefix and suffix; errors it
    // reports are shown in a message box with no owner window.
    gbExportCsvLogToDB(*writer, wizard ? wizard->m_database.Get() : nullptr, msGetLogFilePath(),
                       wizard ? wizard->m_logPrefix : std::wstring(), wizard ? wizard->m_logSuffix : std::wstring(),
                       nullptr, [](const std::wstring& text) {
                           giRunMessageBox(nullptr, text, gsRunCaption(), MB_OK | MB_ICONERROR);
                       });
}
