#pragma once
// The run's CSV log: its file name, guarded row writes and its closing. A
// failure of the CSV text file never stops the run: it is written to the main
// log once and the rest of that group of rows is left out.
#include <string>
#include "csv/CsvFileWriterTRVT.h"

class CUpgradeMgr;
class LogFile;

// <folder without trailing "\">\[<prefix>_]<work instruction name without extension>[_<suffix>]_CSVLogData.txt
std::wstring gsCsvLogName(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                          const std::wstring& prefix, const std::wstring& suffix);

// Closes the manager's CSV text file when it is open, keeping the file; a
// failed close goes to the main log. The writer stays (its path is still shown).
void gvCloseRunCsvLog(CUpgradeMgr& manager);

// Writes rows through the writer. A row whose text file write raises
// CsvFileWriter::Exception is ended there (the failure is logged once); the
// text file takes no more rows, and this row and the later ones go on in
// the database rows, each in its own columns.
class RunCsvRows {
public:
    RunCsvRows(CsvFileWriterTRVT* writer, LogFile* mainLog) noexcept : m_writer(writer), m_mainLog(mainLog) {}

    // write writes one whole row; it is called again for the database part
    // after a failure.
    template <typename F>
    void mvRow(F&& write)
    {
        if (!m_writer)
            return;
        try {
            write(*m_writer);
            return;
        } catch (const CsvFileWriter::Exception& e) {
            mvFailed(e);
        }
        try {
            write(*m_writer);
        } catch (const CsvFileWriter::Exception&) {
            m_writer->mvEndFailedRow();
        }
    }
    void mvSetting(const std::wstring& name, const std::wstring& value = std::wstring(),
                   const std::wstring& extra = std::wstring());
    bool mbFailed() const noexcept { return m_failed; }

private:
    void mvFailed(const CsvFileWriter::Exception& e);

    CsvFileWriterTRVT* m_writer;
    LogFile* m_mainLog;
    bool m_failed = false;
};

// The main log line for a CSV file failure (also used for the open at the start).
void gvLogCsvFailure(LogFile* mainLog, const CsvFileWriter::Exception& e);
