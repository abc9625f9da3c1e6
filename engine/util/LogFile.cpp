/*
 * Writes time-stamped log text to a file and optionally to a caller's string, and names and
 * creates the batch, errors and excluded logs. The text writers end in mvWritePiece, which adds
 * the stamp and line ends and passes the bytes to mvWriteFile, where failed writes are retried.
 * The errors and excluded logs take their path from the main log and are opened only when it is
 * open. The question to the user, the write call and the retry pause can each be replaced by a
 * hook shared by all LogFile objects.
 */
#include "LogFile.h"
#include "Lexara.h"
#include "Str.h"
#include "StrConv.h"
#include "util/FileUtil.h"
#include <utility>
#include "util/TranslatedFormat.h"
#include "PathParts.h"
#include "util/Prompt.h"

namespace {

// The function-local static exists from the first call on, whatever the order of static
// initialisation; while it is empty the real call is used. The other two hooks work alike.
LogFile::AskFn& askHook()
{
    static LogFile::AskFn fn;
    return fn;
}
LogFile::WriteFn& writeHook()
{
    static LogFile::WriteFn fn;
    return fn;
}
LogFile::SleepFn& sleepHook()
{
    static LogFile::SleepFn fn;
    return fn;
}

bool askYesNo(const std::wstring& question)
{
    if (askHook())
        return askHook()(question);
    return giPrompt(nullptr, question, L"Traviso", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The text stream's rule: every LF goes to the file as CR LF.
std::string toFileBytes(const std::wstring& text)
{
    std::string narrow = gsNarrow(text, CP_ACP);
    std::string out;
    out.reserve(narrow.size() + narrow.size() / 16);
    for (char c : narrow) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::wstring withoutTrailingBackslashes(std::wstring s)
{
    while (!s.empty() && s.back() == L'\\')
        s.pop_back();
    return s;
}

} // namespace

void LogFile::mvSetAskHook(AskFn fn) { askHook() = std::move(fn); }
void LogFile::mvSetWriteHook(WriteFn fn) { writeHook() = std::move(fn); }
void LogFile::mvSetSleepHook(SleepFn fn) { sleepHook() = std::move(fn); }

// Only stores its arguments; mbOpen creates the file. The mirror string is not owned and must
// outlive the writes that use it.
LogFile::LogFile(const std::wstring& path, std::wstring* mirror, bool verbose)
    : m_verbose(verbose), m_path(path), m_mirror(mirror)
{
}

LogFile::~LogFile()
{
    mvClose();
}

bool LogFile::mbOpen(Opening opening)
{
    mvClose();
    const bool append = opening != Opening::Replace;
    const DWORD share = opening == Opening::AppendShared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    // With FILE_APPEND_DATA alone the system puts each write at the file's current end, so writers
    // sharing the file do not overwrite each other. CREATE_ALWAYS empties an existing file.
    HANDLE h = ::CreateFileW(m_path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, share, nullptr,
                             append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        std::wstring question = gsFormat(
            gsTranslatedFormat(59,
                         L"Failed to create the log file '%s'. Do you want to continue without a log?\n\n%s").c_str(),
            m_path.c_str(), gsGetSystemErrorText(err).c_str());
        // A yes returns true with m_open still false: later pieces then reach only the mirror.
        return askYesNo(question);
    }
    m_file.Reset(h);
    m_open = true;
    return true;
}

void LogFile::mvClose()
{
    m_file.Reset();
    m_open = false;
}

void LogFile::mvWriteFile(const std::string& bytes)
{
    size_t done = 0;
    // done survives a failed attempt, so a retry goes on behind the bytes already written: if 4 of
    // 10 go out before the failure, the next attempt starts at offset 4. After the last attempt
    // the rest is dropped without an error.
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        bool ok = true;
        while (ok && done < bytes.size()) {
            // WriteFile takes a 32-bit count, so larger texts go out in pieces of at most 1 GB.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD written = 0;
            ok = writeHook() ? writeHook()(m_file.Get(), bytes.data() + done, chunk, &written)
                             : ::WriteFile(m_file.Get(), bytes.data() + done, chunk, &written, nullptr) != FALSE;
            // The clamp keeps done within bytes even if a write hook reports too many.
            done += std::min<DWORD>(written, chunk);
        }
        if (ok)
            return;
        if (attempt < kWriteAttempts) {
            if (sleepHook())
                sleepHook()(kRetryDelayMs);
            else
                ::Sleep(kRetryDelayMs);
        }
    }
}

void LogFile::mvWritePiece(bool mirror, const std::wstring& text, int lineEnds)
{
    // Writing nothing leaves the line state alone, so the next text is still stamped.
    if (text.empty() && lineEnds == 0)
        return;
    // The stamp belongs to the line, not to the call: after a finished line, mvWrite of "a" and
    // mvWriteLine of "b" give one stamped line "ab".
    std::wstring piece = m_atLineStart && !text.empty()
        ? gsFormat(L"[%s] %s", gsLogTimeStamp().c_str(), text.c_str())
        : text;
    for (int i = 0; i < lineEnds; ++i)
        piece += L"\r\n";
    // Only lineEnds counts here; a newline inside text does not make the next piece a line start.
    m_atLineStart = lineEnds > 0;
    if (m_open)
        mvWriteFile(toFileBytes(piece));
    if (mirror && m_mirror)
        *m_mirror += piece;
}

// The text-id writers write the English format (see LogFile.h), so both forms
// share one body.
#define LOG_WRITE_FORMATTED(lineEnds)                     \
    va_list args;                                         \
    va_start(args, format);                               \
    std::wstring text = gsFormatV(format, args);          \
    va_end(args);                                         \
    mvWritePiece(mirror, text, lineEnds);

// LOG_WRITER(mvWriteLine, 1) defines mvWriteLine and mvWriteLineId; the id stays unnamed because
// it is not used.
#define LOG_WRITER(name, lineEnds)                                                       \
    void LogFile::name(bool mirror, const wchar_t* format, ...)                         \
    {                                                                                    \
        LOG_WRITE_FORMATTED(lineEnds)                                                    \
    }                                                                                    \
    void LogFile::name##Id(bool mirror, int, const wchar_t* format, ...)                \
    {                                                                                    \
        LOG_WRITE_FORMATTED(lineEnds)                                                    \
    }

LOG_WRITER(mvWrite, 0)
LOG_WRITER(mvWriteLine, 1)
LOG_WRITER(mvWriteParagraph, 2)
#undef LOG_WRITER
#undef LOG_WRITE_FORMATTED

void LogFile::mvWriteParagraphArgs(bool mirror, int id, const wchar_t* english,
                                   const wchar_t* first, const wchar_t* second)
{
    Str text(TSS_internal(id, L"TS", nullptr, english ? english : L""));
    text.mvReplaceArg(L"%1", first, L"%%");
    text.mvReplaceArg(L"%2", second, L"%%");
    mvWritePiece(mirror, text.msText(), 2);
}

std::wstring gsLogTimeStamp()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t date[128] = {};
    wchar_t time[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    return std::wstring(date) + L" " + time;
}

std::wstring gsBatchLogName(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                            const std::wstring& prefix, const std::wstring& suffix)
{
    // Folder D:\Logs\, file Batch1.xml, prefix P and suffix S give D:\Logs\P_Batch1_S.log; an
    // empty prefix or suffix drops its underscore too.
    std::wstring name = gsWithoutExtension(gsFileNamePart(workInstructionPath));
    std::wstring path = withoutTrailingBackslashes(logFolder) + L"\\";
    if (!prefix.empty())
        path += prefix + L"_";
    path += name;
    if (!suffix.empty())
        path += L"_" + suffix;
    return path + L".log";
}

std::wstring gsErrorsLogName(const std::wstring& mainLogPath, const std::wstring& suffix)
{
    // For D:\Logs\P_Batch1_S.log and suffix S the base loses _S, and the result is
    // D:\Logs\P_Batch1 Errors_S.log.
    std::wstring base = gsWithoutExtension(mainLogPath);
    if (!suffix.empty()) {
        // Drop exactly the "_<suffix>" the main log's name ends with, so a suffix
        // that itself holds "_" is not cut in the middle.
        const std::wstring tail = L"_" + suffix;
        // The size test comes first because the subtraction would wrap around for a short base;
        // the last test keeps the cut inside the file name.
        if (base.size() >= tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0
            && tail.size() <= gsFileNamePart(base).size())
            base.resize(base.size() - tail.size());
    }
    base += L" Errors";
    if (!suffix.empty())
        base += L"_" + suffix;
    return base + L".log";
}

std::wstring gsExcludedLogName(const std::wstring& mainLogPath)
{
    // Searching from the file name on ignores a folder called Batch: D:\Batch\P_Batch1_S.log gives
    // D:\Batch\P_Excluded.log.
    size_t nameStart = mainLogPath.size() - gsFileNamePart(mainLogPath).size();
    size_t batch = mainLogPath.find(L"Batch", nameStart);
    if (batch == std::wstring::npos)
        return {};
    return mainLogPath.substr(0, batch) + L"Excluded.log";
}

std::unique_ptr<LogFile> gpoCreateBatchLog(const std::wstring& logFolder, const std::wstring& workInstructionPath,
                                           bool verbose, std::wstring* mirror,
                                           const std::wstring& prefix, const std::wstring& suffix)
{
    auto log = std::make_unique<LogFile>(gsBatchLogName(logFolder, workInstructionPath, prefix, suffix),
                                         mirror, verbose);
    // A run of the same work instruction file before (one that was
    // interrupted, then restarted) keeps its lines.
    if (!log->mbOpen(LogFile::Opening::Append))
        return nullptr;
    return log;
}

std::unique_ptr<LogFile> gpoCreateErrorsLog(const LogFile* mainLog, const std::wstring& suffix)
{
    if (!mainLog)
        return nullptr;
    auto log = std::make_unique<LogFile>(gsErrorsLogName(mainLog->msGetPath(), suffix), nullptr, false);
    // When the main log is not open, this one is returned unopened and the user is not asked
    // again.
    if (mainLog->mbIsOpen() && !log->mbOpen(LogFile::Opening::Append))
        return nullptr;
    return log;
}

std::unique_ptr<LogFile> gpoCreateExcludedLog(const LogFile* mainLog)
{
    if (!mainLog)
        return nullptr;
    std::wstring name = gsExcludedLogName(mainLog->msGetPath());
    if (name.empty())
        return nullptr;
    auto log = std::make_unique<LogFile>(name, nullptr, false);
    // AppendShared lets other handles write to the excluded log at the same time.
    if (mainLog->mbIsOpen() && !log->mbOpen(LogFile::Opening::AppendShared))
        return nullptr;
    return log;
}
