/*
 * Carries out the upgrade's vault work over COM: login, check-out, file copies, check-in, undo,
 * cache clearing, revisions, shared dictionaries and user lists. The constructor or mbLoginToVault
 * supplies m_vault, which the other operations need. COM failures become ComError exceptions; many
 * methods catch them, turn the code into the vault's own text and send it to the logs or, without
 * a main log, to a message box. Check-in and undo share mbRunBatchUnlock. Waiting, message boxes
 * and vault creation go through process-wide hooks that tests can replace.
 */
#include "vault/VaultHelper.h"
#include <mutex>
#include "Bstr.h"
#include "Lexara.h"
#include "util/FileUtil.h"
#include "util/LogFile.h"
#include "ApplicationId.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"
#include "util/Prompt.h"

namespace {

constexpr HRESULT kOldClient = static_cast<HRESULT>(0x8004023E);
constexpr HRESULT kNotLoggedIn = static_cast<HRESULT>(0x80040226);
constexpr HRESULT kNotLocked = static_cast<HRESULT>(0x80040210);
constexpr HRESULT kLockedByOther = static_cast<HRESULT>(0x80040215);

// One lock guards all three test replacements; an empty function means the real call is made.
struct Hooks {
    std::mutex lock;
    VaultHelper::SleepFn sleep;
    VaultHelper::MessageBoxFn box;
    VaultHelper::CreateVaultFn create;
};

// Built on first use, which C++ makes thread-safe, so a hook may be set from a static initialiser
// elsewhere.
Hooks& gHooks()
{
    static Hooks h;
    return h;
}

// The hook is copied under the lock and called after its release, so it may itself set hooks
// without a deadlock, and a slow one blocks no other thread. Box and CreateVault do the same.
void Wait(DWORD ms)
{
    VaultHelper::SleepFn fn;
    {
        std::lock_guard<std::mutex> g(gHooks().lock);
        fn = gHooks().sleep;
    }
    if (fn)
        fn(ms);
    else
        ::Sleep(ms);
}

// Without a hook of its own the call goes to giPrompt, whose separate hook can still answer it.
int Box(HWND owner, const std::wstring& text, UINT flags)
{
    VaultHelper::MessageBoxFn fn;
    {
        std::lock_guard<std::mutex> g(gHooks().lock);
        fn = gHooks().box;
    }
    if (fn)
        return fn(owner, text, flags);
    return giPrompt(owner, text, gsText(225, L"Traviso Tool"), flags);
}

// The vault object: created by its class identifier in all class contexts, then run.
ComPtr<IKvdVault> CreateVault()
{
    VaultHelper::CreateVaultFn fn;
    {
        std::lock_guard<std::mutex> g(gHooks().lock);
        fn = gHooks().create;
    }
    ComPtr<IUnknown> object;
    if (fn) {
        // The hook replaces both the creation and OleRun, so an object it supplies is not run
        // here.
        gvThrowIfFailed(fn(object.Put()), L"CoCreateInstance()");
    } else {
        gvThrowIfFailed(::CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
                        L"CoCreateInstance()");
        gvThrowIfFailed(::OleRun(object.Get()), L"OleRun()");
    }
    // Catches a call that reports success but delivers no object, before the query below uses it.
    if (!object)
        throw ComError(E_POINTER, L"CoCreateInstance()");
    return object.QueryTo<IKvdVault>();
}

// The format (wide printf conventions) filled with the values.
template <typename... Args>
std::wstring Format(const std::wstring& format, Args... args)
{
    // Measures first, then prints into n + 1 characters. A negative count means the format could
    // not be filled; the raw format is then returned, so the message is not lost altogether.
    int n = _scwprintf(format.c_str(), args...);
    if (n <= 0)
        return n == 0 ? std::wstring() : format;
    std::wstring out(static_cast<size_t>(n) + 1, L'\0');
    _snwprintf(out.data(), out.size(), format.c_str(), args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

LONG_PTR Window(HWND w) { return reinterpret_cast<LONG_PTR>(w); }

// Tracks the HRESULT of the previous failure of one call (the repeat rule).
class RepeatRule {
public:
    // True when hr differs from the previous failure's; remembers hr.
    bool mbIsNew(HRESULT hr)
    {
        // Only the latest code is remembered: failures A, A, B, A count as new, old, new, new.
        // m_any makes the first failure new whatever its code is.
        bool fresh = !m_any || hr != m_last;
        m_any = true;
        m_last = hr;
        return fresh;
    }

private:
    bool m_any = false;
    HRESULT m_last = S_OK;
};

}  // namespace

int giShowVaultMessage(HWND owner, const std::wstring& text, UINT flags) { return Box(owner, text, flags); }

// Builds the one-element array that mbRunBatchUnlock hands to SetSelection, holding one document
// and its folder. Throws E_OUTOFMEMORY when neither way of creating the array works.
SafeArray gvMakeSelection(long documentId, long folderId)
{
    // The record's type comes from the registered type library; without it the
    // array is laid out the same way for the in-process vault.
    static const GUID kSelItem = {0x26454203, 0x600D, 0x47F3, {0xB9, 0x73, 0xB7, 0x69, 0xAC, 0xF0, 0xD9, 0xC2}};
    SafeArray selection;
    ComPtr<IRecordInfo> record;
    if (SUCCEEDED(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, LOCALE_USER_DEFAULT, kSelItem, record.Put()))) {
        SAFEARRAYBOUND bound{1, 0};
        selection.Reset(::SafeArrayCreateEx(VT_RECORD, 1, &bound, record.Get()));
    } else {
        SAFEARRAY* raw = nullptr;
        if (SUCCEEDED(::SafeArrayAllocDescriptorEx(VT_RECORD, 1, &raw))) {
            // Without record information the system cannot know the element size, so it must be
            // set before the data is allocated.
            raw->cbElements = sizeof(KvdSelItem);
            raw->rgsabound[0] = SAFEARRAYBOUND{1, 0};
            // FADF_RECORD promises an IRecordInfo pointer stored with the array. None was stored
            // here, so the flag is cleared before any array function relies on it.
            raw->fFeatures &= ~FADF_RECORD;
            if (FAILED(::SafeArrayAllocData(raw))) {
                ::SafeArrayDestroyDescriptor(raw);
                // Null makes the check below throw instead of passing on a destroyed descriptor.
                raw = nullptr;
            }
        }
        selection.Reset(raw);
    }
    if (!selection.Get())
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreateEx()");
    SafeArrayData<KvdSelItem> items(selection.Get());
    items[0].lDocumentID = documentId;
    items[0].lFolderID = folderId;
    return selection;
}

// An empty function brings back ::Sleep. A wait already under way keeps the hook it copied.
void VaultHelper::mvSetSleepHook(SleepFn fn)
{
    std::lock_guard<std::mutex> g(gHooks().lock);
    gHooks().sleep = std::move(fn);
}

void VaultHelper::mvSetMessageBoxHook(MessageBoxFn fn)
{
    std::lock_guard<std::mutex> g(gHooks().lock);
    gHooks().box = std::move(fn);
}

void VaultHelper::mvSetCreateVaultHook(CreateVaultFn fn)
{
    std::lock_guard<std::mutex> g(gHooks().lock);
    gHooks().create = std::move(fn);
}

// Prefers the vault's own wording. Without a vault, after a failed lookup or for an empty answer
// it falls back to the general COM failure text.
std::wstring gsGetVaultErrorText(IKvdVault* vault, HRESULT hr)
{
    if (vault) {
        Bstr text;
        if (SUCCEEDED(vault->GetErrorString(hr, text.Put())) && text.Length() > 0)
            return text.Str();
    }
    return gsFormatComFailure(L"Vault operation", hr);
}

// An object that lacks IKvdVault is treated like a null one: the helper exists but holds no vault.
// Another query failure throws out of the constructor. The logs are used through the pointers
// given, so they must outlive the helper.
VaultHelper::VaultHelper(IUnknown* vault, LogFile* mainLog, LogFile* secondLog)
    : m_mainLog(mainLog), m_secondLog(secondLog)
{
    if (!vault)
        return;
    HRESULT hr = vault->QueryInterface(IID_IKvdVault, m_vault.PutVoid());
    if (hr == E_NOINTERFACE) {
        m_vault.Reset();
        return;
    }
    gvThrowIfFailed(hr, L"QueryInterface(IKvdVault)");
}

// ---- reporting ----

void VaultHelper::mvLogFailure(int id, const std::wstring& text)
{
    // Without a main log nothing is written, even when there is a second one. The text is passed
    // as the value of "%s", so a percent sign in a file name is not read as a conversion. Only the
    // main log copies to the mirror, which therefore gets the line once.
    if (!m_mainLog)
        return;
    m_mainLog->mvWriteLineId(true, id, L"%s", text.c_str());
    if (m_secondLog)
        m_secondLog->mvWriteLineId(false, id, L"%s", text.c_str());
}

void VaultHelper::mvLogError(int id, const std::wstring& text)
{
    if (!m_mainLog)
        return;
    std::wstring error = gsText(131, L"ERROR: ");
    // mvWriteId adds no line end, so the prefix and the text that follows share one line.
    m_mainLog->mvWriteId(true, 131, L"%s", error.c_str());
    m_mainLog->mvWriteLineId(true, id, L"%s", text.c_str());
    if (m_secondLog) {
        m_secondLog->mvWriteId(false, 131, L"%s", error.c_str());
        m_secondLog->mvWriteLineId(false, id, L"%s", text.c_str());
    }
}

std::wstring VaultHelper::msErrorText(HRESULT hr) { return gsGetVaultErrorText(m_vault.Get(), hr); }

std::wstring VaultHelper::msFileName(IKvdFile5* file)
{
    Bstr name;
    if (file && SUCCEEDED(file->get_Name(name.Put())))
        return name.Str();
    return {};
}

// The box stands in for a missing main log and is not shown in addition to it. The second log is
// not written here.
void VaultHelper::mvReportMessage(const std::wstring& text, bool showBox)
{
    if (m_mainLog)
        m_mainLog->mvWriteLine(true, L"%s", text.c_str());
    else if (showBox)
        Box(nullptr, text, MB_OK | MB_ICONERROR);
}

// Turns the error code into text and writes it to both logs, or shows a box when there is no main
// log and showBox allows it. Without a vault it reports nothing. Callers usually log what failed
// first, so this line gives the reason below it.
void VaultHelper::mvReportComError(const ComError& error, bool showBox)
{
    if (!m_vault)
        return;
    std::wstring text = msErrorText(error.GetErrorCode());
    if (m_mainLog) {
        m_mainLog->mvWriteLine(true, L"%s", text.c_str());
        if (m_secondLog)
            m_secondLog->mvWriteLine(false, L"%s", text.c_str());
    } else if (showBox) {
        Box(nullptr, text, MB_OK | MB_ICONERROR);
    }
}

// ---- log in ----

ComPtr<IKvdVault> VaultHelper::mpoCreateVault()
{
    return CreateVault();
}

// Works on a vault object of its own and leaves m_vault alone. A failed creation returns false
// without a message, while a failed version check shows one.
bool VaultHelper::mbCheckVaultVersion()
{
    ComPtr<IKvdVault> vault;
    try {
        vault = CreateVault();
    } catch (const ComError&) {
        return false;
    }
    try {
        gvThrowIfFailed(vault->CheckVersion(8, 0), L"CheckVersion()");
        return true;
    } catch (const ComError& e) {
        if (e.GetErrorCode() == kOldClient) {
            Box(nullptr, gsText(42, L"Vortan Korvid 2008 or later is required in order to use upgrader."), MB_OK);
        } else {
            // The text is asked from the local vault object, because m_vault may still be empty at
            // this point.
            Box(nullptr, Format(gsTranslatedFormat(24, L"Could not verify Vortan Korvid version.\nCause: %s"),
                                gsGetVaultErrorText(vault.Get(), e.GetErrorCode()).c_str()),
                MB_OK | MB_ICONERROR);
        }
        return false;
    }
}

// Replaces m_vault before logging in. A failed creation leaves it empty; a failed login leaves the
// new object in place, so go by the return value and not by whether a vault is held.
bool VaultHelper::mbLoginToVault(HWND parent, const std::wstring& vaultName)
{
    m_vault.Reset();
    try {
        m_vault = CreateVault();
    } catch (const ComError& e) {
        m_vault.Reset();
        // No vault object exists that could explain the code, so the text comes from the system
        // instead.
        Box(parent, gsText(76, L"Cannot create interface towards Korvid.\n") +
                        gsGetSystemErrorText(static_cast<DWORD>(e.GetErrorCode())),
            MB_OK | MB_ICONERROR);
        return false;
    }
    try {
        gvThrowIfFailed(m_vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(vaultName).Get(), Window(parent)),
                        L"LoginEx()");
        return true;
    } catch (const ComError& e) {
        Box(parent, Format(gsTranslatedFormat(45, L"Could not open the Korvid file vault.\nCause: %s"), msErrorText(e.GetErrorCode()).c_str()),
            MB_OK | MB_ICONERROR);
        // This one code gets a second box that tells the user what to do, after the box with the
        // cause.
        if (e.GetErrorCode() == kNotLoggedIn)
            Box(parent, gsText(46, L"Please log in to the vault from the task bar menu and press the Next button."), MB_OK);
        return false;
    }
}

// ---- objects ----

template <typename I>
ComPtr<I> VaultHelper::mpoGetObjectAs(long kind, long id, int textId, const wchar_t* english, bool showBox)
{
    // Without a vault the result is empty and no message appears.
    if (!m_vault)
        return {};
    try {
        ComPtr<IUnknown> object;
        gvThrowIfFailed(m_vault->GetObject(kind, id, object.Put()), L"GetObject()");
        // TryQuery yields null instead of throwing. This separates an object without the wanted
        // interface, reported below with its id, from a failed GetObject, which goes to the catch
        // block.
        ComPtr<I> typed = object.TryQuery<I>();
        if (typed)
            return typed;
        std::wstring text = Format(gsTranslatedFormat(textId, english), id);
        if (m_mainLog) {
            m_mainLog->mvWriteLineId(false, textId, L"%s", text.c_str());
            if (m_secondLog)
                m_secondLog->mvWriteLineId(false, textId, L"%s", text.c_str());
        } else {
            // Shown whenever there is no main log; showBox governs only the COM errors caught
            // below.
            Box(nullptr, text, MB_OK | MB_ICONERROR);
        }
    } catch (const ComError& e) {
        mvReportComError(e, showBox);
    }
    return {};
}

ComPtr<IKvdFile5> VaultHelper::mpoGetFile(long documentId)
{
    // showBox is false, so without a main log a failed GetObject stays silent here, while
    // mpoGetFolder shows a box for it.
    return mpoGetObjectAs<IKvdFile5>(KVD_OBJECT_FILE, documentId, 44, L"Failed to get IKvdFile5 interface for ID: %d.",
                                     false);
}

ComPtr<IKvdFolder5> VaultHelper::mpoGetFolder(long folderId)
{
    return mpoGetObjectAs<IKvdFolder5>(KVD_OBJECT_FOLDER, folderId, 15,
                                       L"Failed to get IKvdFolder5 interface for ID: %d.", true);
}

// Passes the vault's HRESULT on without logging or throwing, so the caller has to check it.
// Without a vault the answer is E_POINTER.
HRESULT VaultHelper::mhGetObjectsBatch(SAFEARRAY** refs, SAFEARRAY** objects)
{
    if (!m_vault)
        return E_POINTER;
    return m_vault->GetObjects(refs, objects);
}

// ---- check out, get ----

bool VaultHelper::mbCheckOutFile(long documentId, long folderId, HWND parent, bool retry, bool* lockedElsewhere)
{
    // With retry set there are up to kAttempts tries, each failure followed by a wait; without it
    // there is a single try and no wait. A file object that cannot be fetched ends the call before
    // the first try.
    ComPtr<IKvdFile5> file = mpoGetFile(documentId);
    if (!file)
        return false;
    std::wstring path;
    RepeatRule repeat;
    for (int attemptsLeft = kAttempts; attemptsLeft > 0;) {
        try {
            Bstr local;
            // The path is fetched inside the attempt because this can fail too; until it succeeds,
            // the messages show an empty file name.
            gvThrowIfFailed(file->GetLocalPath(folderId, local.Put()), L"GetLocalPath()");
            path = local.Str();
            gvThrowIfFailed(file->LockFile(folderId, Window(parent), 0), L"LockFile()");
            return true;
        } catch (const ComError& e) {
            // Logs the same failure once however often it repeats, so a file that stays locked
            // does not fill the log.
            if (repeat.mbIsNew(e.GetErrorCode())) {
                mvLogFailure(143, Format(gsTranslatedFormat(143, L"WARNING: Failed to check out file '%s'. Reason:"), path.c_str()));
                mvReportComError(e, true);
            }
            // Written on failures only, each overwriting the one before, so it describes the
            // latest failed attempt.
            if (lockedElsewhere)
                *lockedElsewhere = e.GetErrorCode() == kLockedElsewhere;
            if (!retry)
                break;
            --attemptsLeft;
            Wait(kRetryDelayMs);
        }
    }
    std::wstring failed = Format(gsTranslatedFormat(116, L"Failed to check out file '%s'."), path.c_str());
    // Without a main log the closing box appears only when no retry was asked for.
    if (m_mainLog)
        mvLogError(116, failed);
    else if (!retry)
        Box(parent, failed, MB_OK | MB_ICONERROR);
    return false;
}

// Makes one silent attempt: no retry, log line or box, just the HRESULT. E_POINTER stands for no
// vault and E_NOINTERFACE for an object that is not an IKvdFile5.
HRESULT VaultHelper::mhTryCheckOutFile(long documentId, long folderId, HWND parent)
{
    if (!m_vault)
        return E_POINTER;
    ComPtr<IUnknown> object;
    HRESULT hr = m_vault->GetObject(KVD_OBJECT_FILE, documentId, object.Put());
    if (FAILED(hr))
        return hr;
    ComPtr<IKvdFile5> file = object.TryQuery<IKvdFile5>();
    return file ? file->LockFile(folderId, Window(parent), 0) : E_NOINTERFACE;
}

// Fetches the given version into the folder's local place, trying up to kAttempts times. The wait
// also follows the last failure, so giving up takes kAttempts times kRetryDelayMs plus the calls
// themselves.
bool VaultHelper::mbGetFileCopy(long documentId, long folderId, HWND parent, long version)
{
    ComPtr<IKvdFile5> file = mpoGetFile(documentId);
    if (!file)
        return false;
    // Read once before the loop and used only in messages; it is empty when the name cannot be
    // read.
    std::wstring name = msFileName(file.Get());
    RepeatRule repeat;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        try {
            gvThrowIfFailed(file->GetFileCopy(Window(parent), version, folderId, 1, Bstr(L"").Get()), L"GetFileCopy()");
            return true;
        } catch (const ComError& e) {
            if (repeat.mbIsNew(e.GetErrorCode())) {
                mvLogFailure(141, Format(gsTranslatedFormat(141, L"WARNING: Failed to get copy of file '%s'. Reason:"), name.c_str()));
                mvReportComError(e, true);
            }
            Wait(kRetryDelayMs);
        }
    }
    mvLogFailure(142, Format(gsTranslatedFormat(142, L"ERROR: Failed to get copy of file '%s'."), name.c_str()));
    return false;
}

// True only when the call succeeds and reports -1. A file or version that cannot be read also
// gives false, so false does not prove that a local version exists.
bool VaultHelper::mbLocalVersionUnset(long documentId, long folderId)
{
    ComPtr<IKvdFile5> file = mpoGetFile(documentId);
    if (!file)
        return false;
    long version = 0;
    return SUCCEEDED(file->GetLocalVersionNo(folderId, &version)) && version == -1;
}

// ---- check in, undo ----

bool VaultHelper::mbRunBatchUnlock(IKvdFile5* file, HWND parent, const std::wstring& comment, long flags)
{
    // Runs the batch-unlock utility step by step: selection, Prepare, marking the items, Commit.
    // mbCheckInFile passes flags 1 and mbUndoCheckOut passes 6. False means that Prepare declined
    // and nothing was committed; failures are thrown, which lets the callers decide about retries
    // and reports.
    if (!m_vault || !file)
        throw ComError(E_POINTER, L"mbRunBatchUnlock()");
    ComPtr<IKvdUtilityFactory> factory = m_vault.QueryTo<IKvdUtilityFactory>();
    long documentId = 0, folderId = 0;
    gvThrowIfFailed(file->get_ID(&documentId), L"get_ID()");
    gvThrowIfFailed(file->get_FolderID(&folderId), L"get_FolderID()");

    SafeArray selection = gvMakeSelection(documentId, folderId);

    ComPtr<IUnknown> object;
    gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_BATCHUNLOCK, object.Put()), L"CreateUtility(6)");
    ComPtr<IKvdBatchUnlock> unlock = object.QueryTo<IKvdBatchUnlock>();
    gvThrowIfFailed(unlock->put_Comment(Bstr(comment).Get()), L"put_Comment()");
    // SetSelection takes the address of an array pointer, so it gets a local copy and selection
    // remains the owner.
    SAFEARRAY* array = selection.Get();
    gvThrowIfFailed(unlock->SetSelection(m_vault.Get(), &array), L"SetSelection()");

    VARIANT_BOOL goOn = VARIANT_FALSE;
    gvThrowIfFailed(unlock->Prepare(Window(parent), flags, 0, &goOn), L"Prepare()");
    if (!goOn)
        return false;

    ComPtr<IKvdBatchUnlockItemList> list;
    gvThrowIfFailed(unlock->GetItemList(KVD_ITEMLIST_FILES, list.Put()), L"GetItemList()");
    long count = 0;
    gvThrowIfFailed(list->get_Count(&count), L"get_Count()");
    for (long i = count - 1; i >= 0; --i) {
        ComPtr<IKvdBatchUnlockItem> item;
        gvThrowIfFailed(list->GetItem(i, item.Put()), L"GetItem()");
        // Flags 1 selects KVD_PROP_CHECKIN. Flags 6 is 4 + 2, so bit 1 is clear, bit 2 is set and
        // KVD_PROP_UNDO is selected. With neither bit the item is left as Prepare made it.
        long property = (flags & 1) ? KVD_PROP_CHECKIN : (flags & 2) ? KVD_PROP_UNDO : 0;
        if (!property)
            continue;
        // True for item 0 alone: with three items, indexes 2, 1 and 0 get false, false and true.
        // The others are set to false explicitly rather than left at their prepared value.
        Variant value(i == 0);
        gvThrowIfFailed(item->SetProperty(property, *value.Get()), L"SetProperty()");
    }
    gvThrowIfFailed(unlock->Commit(Window(parent), 0), L"Commit()");
    return true;
}

// Tries the complete batch unlock up to kAttempts times, starting from a new selection each time.
// newVersion may be null and is written only on success, after the version has been read back from
// the file.
bool VaultHelper::mbCheckInFile(long documentId, const std::wstring& comment, long* newVersion, HWND parent, bool quiet)
{
    ComPtr<IKvdFile5> file = mpoGetFile(documentId);
    if (!file)
        return false;
    std::wstring name = msFileName(file.Get());
    RepeatRule repeat;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        try {
            // A declined preparation did nothing: a failed attempt, never a check-in.
            if (!mbRunBatchUnlock(file.Get(), parent, comment, 1))
                throw ComError(kPrepareDeclined, L"Prepare()");
            long version = 0;
            gvThrowIfFailed(file->get_CurrentVersion(&version), L"get_CurrentVersion()");
            if (newVersion)
                *newVersion = version;
            return true;
        } catch (const ComError& e) {
            if (repeat.mbIsNew(e.GetErrorCode())) {
                mvLogFailure(144, Format(gsTranslatedFormat(144, L"WARNING: Failed to check in file '%s'. Reason:"), name.c_str()));
                mvReportComError(e, true);
                // The lock holder is looked up only for a newly seen code and with a main log to
                // write to. A failed lookup leaves the user or computer blank in the line instead
                // of stopping the retries.
                if (e.GetErrorCode() == kLockedByOther && m_mainLog) {
                    std::wstring user, computer;
                    ComPtr<IKvdUser> holder;
                    Bstr text;
                    if (SUCCEEDED(file->get_LockedByUser(holder.Put())) && holder && SUCCEEDED(holder->get_Name(text.Put())))
                        user = text.Str();
                    if (SUCCEEDED(file->get_LockedOnComputer(text.Put())))
                        computer = text.Str();
                    m_mainLog->mvWriteLineId(true, 217, L"%s",
                                             Format(gsTranslatedFormat(217, L"File '%s' is locked by user %s on machine %s"), name.c_str(),
                                                    user.c_str(), computer.c_str()).c_str());
                }
            }
            Wait(kRetryDelayMs);
        }
    }
    // With a main log the final failure goes there and quiet has no effect; quiet holds back only
    // this last box.
    if (m_mainLog)
        mvLogFailure(145, Format(gsTranslatedFormat(145, L"ERROR: Failed to check in file '%s. File is not converted."), name.c_str()));
    else if (!quiet)
        Box(parent, Format(gsTranslatedFormat(117, L"Failed to check in file '%s'."), name.c_str()), MB_OK | MB_ICONERROR);
    return false;
}

// Makes a single attempt. The comment passed on is empty, and flags 6 selects the undo property in
// mbRunBatchUnlock.
bool VaultHelper::mbUndoCheckOut(long documentId, HWND parent, bool showBox)
{
    if (!m_vault)
        return false;
    // Declared outside the try block because the failure message needs it; it stays empty when the
    // file could not be fetched.
    std::wstring name;
    try {
        ComPtr<IUnknown> object;
        gvThrowIfFailed(m_vault->GetObject(KVD_OBJECT_FILE, documentId, object.Put()), L"GetObject()");
        ComPtr<IKvdFile5> file = object.QueryTo<IKvdFile5>();
        name = msFileName(file.Get());
        // A declined preparation undid nothing: a failure, never an undo.
        if (!mbRunBatchUnlock(file.Get(), parent, L"", 6))
            throw ComError(kPrepareDeclined, L"Prepare()");
        return true;
    } catch (const ComError& e) {
        // A file that is not locked is already in the state the caller wants, so this counts as
        // success and nothing is logged.
        if (e.GetErrorCode() == kNotLocked)
            return true;
        std::wstring failed = Format(gsTranslatedFormat(130, L"Failed to undo check out for file '%s'."), name.c_str());
        if (m_mainLog)
            mvLogError(130, failed);
        else if (showBox)
            Box(parent, failed, MB_OK | MB_ICONERROR);
        mvReportComError(e, true);
        return false;
    }
}

// ---- local cache, revisions ----

bool VaultHelper::mbClearLocalCache()
{
    // Clears from the vault's root folder. A missing vault, factory or interface returns false
    // without a log line, while a failure in the steps below is logged but not boxed. The folder
    // has to be added before Run.
    if (!m_vault)
        return false;
    ComPtr<IKvdUtilityFactory> factory = m_vault.TryQuery<IKvdUtilityFactory>();
    if (!factory)
        return false;
    try {
        ComPtr<IUnknown> object;
        gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_LOCALCACHE, object.Put()), L"CreateUtility(19)");
        ComPtr<IKvdLocalCacheUtil> cache = object.QueryTo<IKvdLocalCacheUtil>();
        long root = 0;
        gvThrowIfFailed(m_vault->get_RootFolderID(&root), L"get_RootFolderID()");
        Variant id(root);
        gvThrowIfFailed(cache->AddFolderID(*id.Get(), -1), L"AddFolderID()");
        gvThrowIfFailed(cache->Run(0), L"Run()");
        return true;
    } catch (const ComError& e) {
        mvReportComError(e, false);
        return false;
    }
}

// Takes the same steps as mbClearLocalCache, but adds one local path instead of the root folder.
bool VaultHelper::mbClearLocalCacheForFile(const std::wstring& localPath)
{
    if (!m_vault)
        return false;
    ComPtr<IKvdUtilityFactory> factory = m_vault.TryQuery<IKvdUtilityFactory>();
    if (!factory)
        return false;
    try {
        ComPtr<IUnknown> object;
        gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_LOCALCACHE, object.Put()), L"CreateUtility(19)");
        ComPtr<IKvdLocalCacheUtil> cache = object.QueryTo<IKvdLocalCacheUtil>();
        gvThrowIfFailed(cache->AddPath(Bstr(localPath).Get()), L"AddPath()");
        gvThrowIfFailed(cache->Run(0), L"Run()");
        return true;
    } catch (const ComError& e) {
        mvReportComError(e, false);
        return false;
    }
}

bool VaultHelper::mbIncreaseRevisions(const std::vector<long>& documentIds, const std::wstring& comment,
                                      std::vector<std::pair<long, std::wstring>>& failures)
{
    // True means that the run took place, not that each document got its revision: refused
    // documents are appended to failures with their id and error text. The vector is not cleared,
    // so entries from an earlier call stay in it.
    if (!m_vault)
        return false;
    ComPtr<IKvdUtilityFactory> factory = m_vault.TryQuery<IKvdUtilityFactory>();
    if (!factory)
        return false;
    try {
        ComPtr<IUnknown> object;
        if (FAILED(factory->CreateUtility(KVD_UTIL_REVISION, object.Put())) || !object)
            return false;
        ComPtr<IKvdRevisionUtil> revisions = object.TryQuery<IKvdRevisionUtil>();
        if (!revisions)
            return false;
        // An id that cannot be added throws before Run, so one bad id stops the revision of the
        // whole list.
        for (long id : documentIds)
            gvThrowIfFailed(revisions->AddID(id), L"AddID()");
        SafeArray result;
        gvThrowIfFailed(revisions->Run(Bstr(comment).Get(), result.Put()), L"Run()");
        if (result.Get() && result.Count() > 0) {
            SafeArrayData<KvdRevisionFailure> items(result.Get());
            for (LONG i = 0; i < result.Count(); ++i)
                failures.emplace_back(items[i].lDocumentID, msErrorText(items[i].hrError));
        }
        return true;
    } catch (const ComError& e) {
        // Reported in the logs only: the revision step runs unattended.
        mvReportComError(e, false);
        return false;
    }
}

// ---- dictionaries ----

ComPtr<IKvdDictionary> VaultHelper::mpoOpenDictionary(const std::wstring& name)
{
    if (!m_vault)
        return {};
    try {
        ComPtr<IKvdDictionary> dictionary;
        gvThrowIfFailed(m_vault->GetDictionary(Bstr(name).Get(), VARIANT_TRUE, dictionary.Put()), L"GetDictionary()");
        // Success without an object is turned into an error, so it is logged like a failed call
        // and callers need only test for an empty pointer.
        if (!dictionary)
            throw ComError(E_POINTER, L"GetDictionary()");
        return dictionary;
    } catch (const ComError& e) {
        mvLogFailure(140, Format(gsTranslatedFormat(140, L"ERROR: Failed to open dictionary '%s'. Reason:"), name.c_str()));
        mvReportComError(e, false);
        return {};
    }
}

namespace {

// Reads key: found -> its text as an integer, not found -> 0. Throws ComError.
long ReadInt(IKvdDictionary* dictionary, const std::wstring& key)
{
    // A missing key gives 0, and so does text that does not start with a number, since _wtol
    // returns 0 for it. Callers cannot tell these cases from a stored "0".
    Bstr value;
    VARIANT_BOOL found = VARIANT_FALSE;
    gvThrowIfFailed(dictionary->GetValue(Bstr(key).Get(), value.Put(), &found), L"GetValue()");
    return found ? _wtol(value.CStr()) : 0;
}

// Document 12 in version 3 gives "12-3". mbReadDictionaryInt and mbMarkFileShared both build their
// key here; a changed layout would no longer find entries already stored.
std::wstring DocumentKey(long documentId, long version) { return Format(L"%d-%d", documentId, version); }

}  // namespace

bool VaultHelper::mbGetOverwriteFlag(long& value)
{
    // Stays -1 when the dictionary cannot be opened or read, which keeps a failure apart from the
    // 0 of a missing key.
    value = -1;
    ComPtr<IKvdDictionary> dictionary = mpoOpenDictionary(kOverwriteDictionary);
    if (!dictionary)
        return false;
    try {
        value = ReadInt(dictionary.Get(), kOverwriteKey);
        return true;
    } catch (const ComError& e) {
        if (m_mainLog)
            m_mainLog->mvWriteLineId(true, 138, L"%s", gsText(138, L"ERROR: Failed to set the overwrite flag, reason:").c_str());
        mvReportComError(e, false);
        return false;
    }
}

// Stores the number as decimal text, the form ReadInt converts back.
bool VaultHelper::mbSetOverwriteFlag(long value)
{
    ComPtr<IKvdDictionary> dictionary = mpoOpenDictionary(kOverwriteDictionary);
    if (!dictionary)
        return false;
    try {
        HRESULT hr = gvThrowIfFailed(dictionary->SetValue(Bstr(kOverwriteKey).Get(), Bstr(Format(L"%d", value)).Get()),
                                     L"SetValue()");
        // Only S_OK counts as stored. Another success code, such as S_FALSE, does not throw, so
        // the result is false without a log line.
        return hr == S_OK;
    } catch (const ComError& e) {
        if (m_mainLog)
            m_mainLog->mvWriteLineId(true, 139, L"%s", gsText(139, L"ERROR: Failed to set the overwrite flag, reason:").c_str());
        mvReportComError(e, false);
        return false;
    }
}

// Reads the number kept for one document version: 0 when there is no entry, -1 together with a
// false result when opening or reading fails.
bool VaultHelper::mbReadDictionaryInt(const std::wstring& name, long documentId, long& value, long version)
{
    value = -1;
    ComPtr<IKvdDictionary> dictionary = mpoOpenDictionary(name);
    if (!dictionary)
        return false;
    try {
        value = ReadInt(dictionary.Get(), DocumentKey(documentId, version));
        return true;
    } catch (const ComError& e) {
        value = -1;
        if (m_mainLog)
            m_mainLog->mvWriteLineId(true, 138, L"%s",
                                     Format(gsTranslatedFormat(138, L"ERROR: Failed to read from Korvid dictionary '%s'. Reason:"),
                                            name.c_str()).c_str());
        mvReportComError(e, false);
        return false;
    }
}

// Writes the value that mbReadDictionaryInt returns for the same name, document and version. It
// takes a number rather than a yes or no, and as in mbSetOverwriteFlag only S_OK gives true.
bool VaultHelper::mbMarkFileShared(const std::wstring& name, long documentId, long value, long version)
{
    ComPtr<IKvdDictionary> dictionary = mpoOpenDictionary(name);
    if (!dictionary)
        return false;
    try {
        HRESULT hr = gvThrowIfFailed(
            dictionary->SetValue(Bstr(DocumentKey(documentId, version)).Get(), Bstr(Format(L"%d", value)).Get()),
            L"SetValue()");
        return hr == S_OK;
    } catch (const ComError& e) {
        if (m_mainLog)
            m_mainLog->mvWriteLineId(true, 139, L"%s",
                                     Format(gsTranslatedFormat(139, L"ERROR: Failed to mark file with id '%d' as shared. Reason:"),
                                            documentId).c_str());
        mvReportComError(e, false);
        return false;
    }
}

// ---- users ----

long VaultHelper::miGetAllUsers(std::vector<ComPtr<IKvdUser>>& users)
{
    // Emptied first, so the list does not mix with earlier content. If an error is thrown midway,
    // it holds the users read so far. Errors are shown in a box even when there is a log, and then
    // thrown on to the caller.
    users.clear();
    ComPtr<IKvdUserMgr> manager = m_vault.TryQuery<IKvdUserMgr>();
    if (!manager) {
        Box(nullptr, gsText(10, L"Failed to get IKvdUserMgr interface."), MB_OK | MB_ICONERROR);
        throw ComError(E_NOINTERFACE, L"QueryInterface(IKvdUserMgr)");
    }
    try {
        LONGLONG position = 0;
        gvThrowIfFailed(manager->GetFirstUserPosition(&position), L"GetFirstUserPosition()");
        // Position 0 marks the end, and GetNextUser moves the position on. A first position of 0
        // therefore gives an empty list and a result of 0.
        while (position != 0) {
            ComPtr<IKvdUser> user;
            gvThrowIfFailed(manager->GetNextUser(&position, user.Put()), L"GetNextUser()");
            if (user)
                users.push_back(user);
        }
    } catch (const ComError& e) {
        Box(nullptr, msErrorText(e.GetErrorCode()), MB_OK | MB_ICONERROR);
        throw;
    }
    return static_cast<long>(users.size());
}

// Throws on each failure and reports nothing itself, unlike miGetAllUsers. The result may be empty
// if the call succeeds without delivering a user, so check it before use.
ComPtr<IKvdUser> VaultHelper::mpoGetLoggedInUser()
{
    if (!m_vault)
        throw ComError(E_POINTER, L"mpoGetLoggedInUser()");
    ComPtr<IKvdUserMgr> manager = m_vault.QueryTo<IKvdUserMgr>();
    ComPtr<IKvdUser> user;
    gvThrowIfFailed(manager->GetLoggedInUser(user.Put()), L"GetLoggedInUser()");
    return user;
}
