#pragma once
// A human-readable text log: each new line is stamped with the local date and
// time, lines may be copied into a caller's text (the mirror), and a write
// failure never stops the run. The file is 8-bit text in the system's narrow
// code page without a byte-order mark; every line end is CR CR LF.
// Not thread-safe: one thread writes a log at a time.
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include "UniqueHandle.h"

class LogFile {
public:
    // Keeps the values; no file is touched. The mirror is not owned and may be null.
    LogFile(const std::wstring& path, std::wstring* mirror, bool verbose);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // How the file is opened: created anew (an existing one replaced), or
    // appended to (created when missing) by this writer alone or while other
    // writers append too.
    enum class Opening { Replace, Append, AppendShared };
    // Opens the file as asked; others may read it. On failure asks text 59
    // whether to go on without the log: Yes -> true with the log closed, No -> false.
    bool mbOpen(Opening opening = Opening::Replace);
    void mvClose();
    const std::wstring& msGetPath() const noexcept { return m_path; }
    bool mbIsOpen() const noexcept { return m_open; }
    bool mbIsVerbose() const noexcept { return m_verbose; }
    void mvSetVerbose(bool verbose) noexcept { m_verbose = verbose; }
    bool mbIsAtLineStart() const noexcept { return m_atLineStart; }

    // Writers: the first argument says whether the text also goes to the mirror.
    // Formats follow wide printf conventions. Line ends appended: Write 0,
    // WriteLine 1, WriteParagraph 2.
    void mvWrite(bool mirror, const wchar_t* format, ...);
    void mvWriteLine(bool mirror, const wchar_t* format, ...);
    void mvWriteParagraph(bool mirror, const wchar_t* format, ...);
    // With a text id: the English format filled with the values is written.
    void mvWriteId(bool mirror, int id, const wchar_t* format, ...);
    void mvWriteLineId(bool mirror, int id, const wchar_t* format, ...);
    void mvWriteParagraphId(bool mirror, int id, const wchar_t* format, ...);
    // The translated text of id (section "TS", English default) with "%1" and
    // "%2" replaced by the values ("%%" kept), written with two line ends.
    void mvWriteParagraphArgs(bool mirror, int id, const wchar_t* english,
                              const wchar_t* first, const wchar_t* second);

    // Process-wide seams for tests; a null function restores the real call.
    // Answers the creation-failure question (true = Yes).
    using AskFn = std::function<bool(const std::wstring& question)>;
    // Writes bytes to the open file; false is a file error.
    using WriteFn = std::function<bool(HANDLE file, const char* data, DWORD size, DWORD* written)>;
    // Waits between write attempts.
    using SleepFn = std::function<void(DWORD ms)>;
    static void mvSetAskHook(AskFn fn);
    static void mvSetWriteHook(WriteFn fn);
    static void mvSetSleepHook(SleepFn fn);

    static constexpr int kWriteAttempts = 5;
    static constexpr DWORD kRetryDelayMs = 1000;

private:
    void mvWritePiece(bool mirror, const std::wstring& text, int lineEnds);
    void mvWriteFile(const std::string& bytes);

    bool m_atLineStart = true;
    bool m_verbose = false;
    bool m_open = false;
    UniqueFileHandle m_file;
    std::wstring m_path;
    std::wstring* m_mirror = nullptr;
};

// The local date and time in the user's default locale, as the stamp shows it.
std::wstring gsLogTimeStamp();

// Log file names.
// <folder>\[<prefix>_]<work instruction file name without extension>[_<suffix>].log
std::wstring gsBatchLogName(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                            const std::wstring& prefix, const std::wstring& suffix);
// <main log without extension and without "_<suffix>"> Errors[_<suffix>].log
std::wstring gsErrorsLogName(const std::wstring& mainLogPath, const std::wstring& suffix);
// The main log's path up to the first "Batch" of its file name, then "Excluded.log";
// empty when the file name holds no "Batch".
std::wstring gsExcludedLogName(const std::wstring& mainLogPath);

// Log factories; null when the user chose not to go on without a log.
// The main log, opened (replacing an older file).
std::unique_ptr<LogFile> gpoCreateBatchLog(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                                           bool verbose, std::wstring* mirror,
                                           const std::wstring& prefix, const std::wstring& suffix);
// The errors log; null without a main log; opened only when the main log is open.
std::unique_ptr<LogFile> gpoCreateErrorsLog(const LogFile* mainLog, const std::wstring& suffix);
// The excluded-files log shared by every station of one upgrade (opened for
// appending); null without a main log or without "Batch" in its file name.
std::unique_ptr<LogFile> gpoCreateExcludedLog(const LogFile* mainLog);
