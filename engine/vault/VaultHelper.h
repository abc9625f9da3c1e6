#pragma once
// The small value object through which the engine and the wizard perform
// single vault operations: log in, check the client's version, get, check out,
// check in or undo one file, clear the local cache, dictionaries, users and
// vault error reports. Built on the stack around the vault interface and, during
// a run, the run's main and errors logs (not owned); without a main log its
// failures become message boxes. Used by one thread.
//
// Every operation catches the vault's COM errors itself, except mbRunBatchUnlock,
// mpoGetLoggedInUser and the constructor (errors reach the caller), and
// miGetAllUsers, which raises an error of its own after its message box.
#include <windows.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"

class LogFile;

class VaultHelper {
public:
    // Retried operations make this many attempts, waiting between them.
    static constexpr int kAttempts = 5;
    static constexpr DWORD kRetryDelayMs = 1000;
    // The answer of an attempt whose batch-unlock preparation declined.
    static constexpr HRESULT kPrepareDeclined = E_ABORT;
    // The vault's refusal of a check-out: another user or computer holds the file.
    static constexpr HRESULT kLockedElsewhere = static_cast<HRESULT>(0x80040400);
    // Dictionary of the vault-wide overwrite flag, and its key.
    static constexpr const wchar_t* kOverwriteDictionary = L"OverwriteStatus";
    static constexpr const wchar_t* kOverwriteKey = L"OverwriteFlag";

    VaultHelper() = default;
    // Asks vault for the vault interface: an object that does not offer it
    // leaves the helper without a vault; any other failure raises ComError.
    VaultHelper(IUnknown* vault, LogFile* mainLog, LogFile* secondLog);

    // A new vault object: created by its class identifier in all class contexts,
    // then run (or what the create hook gives). Raises ComError.
    static ComPtr<IKvdVault> mpoCreateVault();

    bool mbCheckVaultVersion();
    bool mbLoginToVault(HWND parent, const std::wstring& vaultName);
    ComPtr<IKvdVault> mpoGetVault() const { return m_vault; }

    ComPtr<IKvdFile5> mpoGetFile(long documentId);
    ComPtr<IKvdFolder5> mpoGetFolder(long folderId);
    // The vault's batch fetch of file and folder objects; its HRESULT unchanged
    // (E_POINTER without a vault).
    HRESULT mhGetObjectsBatch(SAFEARRAY** refs, SAFEARRAY** objects);

    bool mbCheckOutFile(long documentId, long folderId, HWND parent, bool retry, bool* lockedElsewhere);
    // One check-out attempt that reports nothing: S_OK or the vault's answer
    // (E_POINTER without a vault).
    HRESULT mhTryCheckOutFile(long documentId, long folderId, HWND parent);
    bool mbGetFileCopy(long documentId, long folderId, HWND parent, long version);
    bool mbLocalVersionUnset(long documentId, long folderId);
    // One file through the batch-unlock utility; flags 1 check in, 6 undo the
    // check-out. False when the preparation declines (nothing done). COM errors
    // reach the caller.
    bool mbRunBatchUnlock(IKvdFile5* file, HWND parent, const std::wstring& comment, long flags);
    bool mbCheckInFile(long documentId, const std::wstring& comment, long* newVersion, HWND parent, bool quiet);
    bool mbUndoCheckOut(long documentId, HWND parent, bool showBox = true);
    bool mbClearLocalCache();
    bool mbClearLocalCacheForFile(const std::wstring& localPath);
    // Failures: (document id, the vault's error text) per document left as it was.
    bool mbIncreaseRevisions(const std::vector<long>& documentIds, const std::wstring& comment,
                             std::vector<std::pair<long, std::wstring>>& failures);

    ComPtr<IKvdDictionary> mpoOpenDictionary(const std::wstring& name);
    bool mbGetOverwriteFlag(long& value);
    bool mbSetOverwriteFlag(long value);
    bool mbReadDictionaryInt(const std::wstring& name, long documentId, long& value, long version);
    bool mbMarkFileShared(const std::wstring& name, long documentId, long value, long version);

    // Empties users and appends every vault user in the vault's order; the count.
    long miGetAllUsers(std::vector<ComPtr<IKvdUser>>& users);
    ComPtr<IKvdUser> mpoGetLoggedInUser();

    void mvReportMessage(const std::wstring& text, bool showBox);
    void mvReportComError(const ComError& error, bool showBox);

    // Process-wide seams for tests; a null function restores the real call.
    // Waits between attempts.
    using SleepFn = std::function<void(DWORD ms)>;
    // Shows a message box (owner, text, MB_ flags) and returns the answer.
    using MessageBoxFn = std::function<int(HWND owner, const std::wstring& text, UINT flags)>;
    // Creates and runs a vault object.
    using CreateVaultFn = std::function<HRESULT(IUnknown** vault)>;
    static void mvSetSleepHook(SleepFn fn);
    static void mvSetMessageBoxHook(MessageBoxFn fn);
    static void mvSetCreateVaultHook(CreateVaultFn fn);

private:
    // A failure written to the main log mirrored and to the second log; nothing
    // without a main log.
    void mvLogFailure(int id, const std::wstring& text);
    // "ERROR: " (text 131) then the text, as a logged failure.
    void mvLogError(int id, const std::wstring& text);
    std::wstring msErrorText(HRESULT hr);
    std::wstring msFileName(IKvdFile5* file);
    // The vault object of a kind by id as interface I. A missing interface is
    // reported with the text (id filled in); a COM error through
    // mvReportComError.
    template <typename I>
    ComPtr<I> mpoGetObjectAs(long kind, long id, int textId, const wchar_t* english, bool showBox);

    ComPtr<IKvdVault> m_vault;
    LogFile* m_mainLog = nullptr;
    LogFile* m_secondLog = nullptr;
};

// A message box of the vault operations (through the helper's test hook);
// titled with the application's name. Returns the answer.
int giShowVaultMessage(HWND owner, const std::wstring& text, UINT flags);

// A one-element array of the vault's selection record {document id, folder id}.
SafeArray gvMakeSelection(long documentId, long folderId);

// The vault client's own error text for an HRESULT; the COM failure text when
// the vault gives none.
std::wstring gsGetVaultErrorText(IKvdVault* vault, HRESULT hr);
