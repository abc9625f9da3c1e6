// The batch list file: the batch listing written straight to a file (UTF-16LE
// or UTF-8, both with a byte-order mark, lines ending CR LF), or line by line
// into the run's main log.
#include <atomic>
#include <string>
#include "batching/WorkInstructionSet.h"
#include "csv/CsvFileWriter.h"
#include "manager/UpgradeMgr.h"

namespace {

constexpr HRESULT kCannotCreate = static_cast<HRESULT>(0x8004020B);
constexpr HRESULT kCannotWrite = static_cast<HRESULT>(0x80040228);

std::atomic<BatchListWriteFn> g_writeHook{nullptr};

// Owns the list file while it is being written. Unless mbClose is reached, the destructor closes
// and deletes the file, so each early return of the writer removes a partial list without any
// cleanup of its own.
class ListFile {
public:
    explicit ListFile(bool utf16) : m_utf16(utf16) {}
    ~ListFile()
    {
        // After a failed mbCreate the handle is invalid, so a file already at that path is not
        // deleted.
        if (m_file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_file);
            ::DeleteFileW(m_path.c_str());
        }
    }

    bool mbCreate(const std::wstring& path)
    {
        m_path = path;
        // CREATE_ALWAYS empties an existing file at once, so its former content is lost even when
        // a later write fails.
        m_file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return m_file != INVALID_HANDLE_VALUE;
    }

    bool mbWriteBom()
    {
        static const unsigned char utf16[] = {0xFF, 0xFE};
        static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
        return m_utf16 ? mbWriteBytes(utf16, sizeof(utf16)) : mbWriteBytes(utf8, sizeof(utf8));
    }

    bool mbWrite(const std::wstring& text)
    {
        // WideCharToMultiByte rejects a length of zero, so an empty text counts as written here.
        if (text.empty())
            return true;
        // wchar_t holds UTF-16LE units on Windows, so the memory goes out as it is; two characters
        // make 4 bytes.
        if (m_utf16)
            return mbWriteBytes(text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
        // The first call only measures and the second fills the buffer. With an explicit length no
        // terminating NUL is added, so none reaches the file.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
        std::string bytes(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr,
                              nullptr);
        return mbWriteBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    // Closes and keeps the file; on failure the destructor no longer can, so
    // the file is deleted here.
    bool mbClose()
    {
        const bool closed = ::CloseHandle(m_file) != FALSE;
        m_file = INVALID_HANDLE_VALUE;
        if (!closed)
            ::DeleteFileW(m_path.c_str());
        return closed;
    }

private:
    bool mbWriteBytes(const void* data, DWORD size)
    {
        // The hook is loaded once into a local, so a change of the hook between the test and the
        // call cannot lead to a null call.
        if (BatchListWriteFn hook = g_writeHook.load())
            return hook(m_file, data, size);
        DWORD written = 0;
        // A short write counts as a failure too, since the list would be cut off.
        return ::WriteFile(m_file, data, size, &written, nullptr) && written == size;
    }

    bool m_utf16;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::wstring m_path;
};

}  // namespace

void gvSetBatchListWriteHook(BatchListWriteFn fn)
{
    g_writeHook = fn;
}

HRESULT CUpgradeMgr::mhWriteBatchList(const std::wstring& path)
{
    // Without a path the list goes to the main log, and having no log either is a success with
    // nothing written.
    if (path.empty()) {
        if (!m_mainLog)
            return S_OK;
        long number = 0;
        for (const Lot& lot : m_lots)
            for (const Batch& level : lot) {
                ++number;
                // The text is passed as an argument to %s, so a percent sign in a file name is not
                // read as a format.
                m_mainLog->mvWriteParagraph(false, L"%s", gsBatchHeader(number).c_str());
                for (const BatchEntry& entry : level)
                    m_mainLog->mvWriteLine(false, L"%s", gsBatchEntryLine(*this, entry, number).c_str());
            }
        return S_OK;
    }
    ListFile file(gbUseUtf16ForCsvExport());
    if (!file.mbCreate(path))
        return kCannotCreate;
    if (!file.mbWriteBom())
        return kCannotWrite;
    // The number runs on across lots: lots of 2 and 3 levels give batches 1 to 5.
    long number = 0;
    for (const Lot& lot : m_lots)
        for (const Batch& level : lot) {
            ++number;
            if (!file.mbWrite(gsBatchHeader(number) + L"\r\n\r\n"))
                return kCannotWrite;
            for (const BatchEntry& entry : level)
                if (!file.mbWrite(gsBatchEntryLine(*this, entry, number) + L"\r\n"))
                    return kCannotWrite;
        }
    return file.mbClose() ? S_OK : kCannotWrite;
}
