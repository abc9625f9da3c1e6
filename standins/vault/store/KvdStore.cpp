/*
 * Keeps a file vault for one user on one computer across three places: a SQLite database, an
 * archive folder with a file for each version, and a local view folder where the user works.
 * Check-out writes a lock row and copies the version into the view; check-in copies the local file
 * to the archive first and then commits the rows that name it. Threads share the main connection
 * m_db under the nestable Lock, while many plain queries go through Read, for which a pool of
 * connections is kept. Failures are mostly thrown as ComError, and a change counter lets callers
 * notice altered documents.
 */
#include "KvdStore.h"
#include <algorithm>
#include <cwctype>
#include <map>
#include <set>
#include "CadDocument.h"
#include "ComError.h"
#include "KorvidVault.h"
#include "SqlIdList.h"
#include "StrConv.h"

namespace {


// The time is UTC, since GetSystemTime takes no account of the time zone. Each field is padded
// with zeros to a fixed width, so the stored texts sort in time order; the resolution is one
// second.
std::wstring Now()
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    wchar_t s[32];
    swprintf(s, 32, L"%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return s;
}

// Works on a copy, one UTF-16 unit at a time, so the length never changes. Archive names and
// ViewID use it to give the same text however the input was capitalised.
std::wstring Lower(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Compares without regard to case, because Windows treats computer names and paths that way. A
// plain == would take 'PC1' and 'pc1' for two computers.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Gives the last extension with its dot, or an empty string. 'a.tar.gz' gives '.gz', while
// 'C:\x.y\readme' gives nothing, because the last dot lies before the last slash and so belongs to
// a folder name.
std::wstring Extension(const std::wstring& name)
{
    size_t dot = name.find_last_of(L'.');
    size_t slash = name.find_last_of(L"\\/");
    return dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? std::wstring() : name.substr(dot);
}

// Resolves relative parts against the current directory of the process; the file need not exist.
// With a buffer that is too small, GetFullPathNameW returns the size it needs, so n must be
// checked against the buffer length as well as against zero. In both failing cases the path comes
// back as it was given.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
    return n > 0 && n < std::size(buffer) ? std::wstring(buffer, n) : path;
}

// A directory of that name counts as no file.
bool FileExists(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Does nothing for a missing file and reports no failure, so it also serves for clearing
// leftovers. The read-only attribute has to go first, because DeleteFileW refuses such files and
// the copies in the local view are normally read-only.
void DeleteLocal(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(path.c_str());
}

// Reads by position, so the order must stay that of kFolderColumns: id, parent, name, path.
KvdFolderInfo FolderFromRow(const KvdRow& r)
{
    return {giKvdInt(r[0]), giKvdInt(r[1]), gsKvdText(r[2]), gsKvdText(r[3])};
}

// The trailing space lets callers append their WHERE clause directly. COALESCE turns the missing
// parent of a top folder into 0.
const wchar_t* const kFolderColumns = L"SELECT FolderID, COALESCE(ParentFolderID, 0), Name, Path FROM Folders ";

// A file's state in one row: the document, its home folder's path, its lock
// with the holder's names, and its number of versions.
const wchar_t* const kFileColumns =
    L"SELECT d.DocumentID, d.Name, d.FolderID, f.Path, d.LatestVersion, (SELECT COUNT(*) FROM Versions v WHERE "
    L"v.DocumentID = d.DocumentID), d.Revision, l.UserID, u.Login, u.FullName, l.Computer, l.LocalPath, l.FolderID "
    L"FROM Documents d LEFT JOIN Folders f ON f.FolderID = d.FolderID LEFT JOIN Locks l ON l.DocumentID = "
    L"d.DocumentID LEFT JOIN Users u ON u.UserID = l.UserID WHERE d.Deleted = 0 AND ";

// The indexes follow the column order of kFileColumns; a column added there in the middle shifts
// all those after it here.
KvdFileInfo FileFromRow(const KvdRow& r)
{
    KvdFileInfo f;
    f.mlID = giKvdInt(r[0]);
    f.msName = gsKvdText(r[1]);
    f.mlFolderID = giKvdInt(r[2]);
    f.msFolderPath = gsKvdText(r[3]);
    f.mlLatestVersion = giKvdInt(r[4]);
    f.mlVersionCount = giKvdInt(r[5]);
    f.msRevision = gsKvdText(r[6]);
    // The LEFT JOIN leaves the lock columns null when the document has no lock row, so a null
    // UserID is what marks the file as not checked out.
    f.mbLocked = !std::holds_alternative<std::monostate>(r[7]);
    f.mlLockUserID = giKvdInt(r[7]);
    f.msLockLogin = gsKvdText(r[8]);
    f.msLockFullName = gsKvdText(r[9]);
    f.msLockComputer = gsKvdText(r[10]);
    f.msLockPath = gsKvdText(r[11]);
    f.mlLockFolderID = giKvdInt(r[12]);
    return f;
}

// The text of a value, moved out of it (the value is left empty).
std::wstring TakeText(KvdValue& v)
{
    // Only a value that holds a string can give it up; any other kind goes through gsKvdText
    // instead.
    if (auto* s = std::get_if<std::wstring>(&v))
        return std::move(*s);
    return gsKvdText(v);
}

}  // namespace

// Reads the JSON that mvGetFilesWithVersions has the database build, one array of version,
// comment, size and last-saved text per version. '[[2,"b",20,"x"],[1,"a",10,"x"]]' gives version 1
// and then version 2, and '[]' gives an empty list. Anything else throws KvdDbError, including
// empty input and a null where a string belongs, and out may then hold part of the list.
void gvParseVersionList(std::wstring_view json, KvdVersionList& out)
{
    // The one read position, shared by reference among all the lambdas below. It is also the
    // position that bad() reports.
    size_t i = 0;
    // Returns the exception instead of throwing it, so that callers write 'throw bad()'. This ends
    // their path visibly and also works inside the conditional expression that reads hex digits.
    auto bad = [&]() -> KvdDbError {
        return KvdDbError(L"The versions read with a file are not a list of versions (at character " +
                              std::to_wstring(i) + L").",
                          L"");
    };
    auto skip = [&] {
        while (i < json.size() && (json[i] == L' ' || json[i] == L'\t' || json[i] == L'\n' || json[i] == L'\r'))
            ++i;
    };
    // Skips white space and then moves on only if c is next; otherwise the character stays for
    // another attempt. This is how the end of a list is told from a further element.
    auto take = [&](wchar_t c) {
        skip();
        if (i < json.size() && json[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    auto expect = [&](wchar_t c) {
        if (!take(c))
            throw bad();
    };
    // Reads whole numbers only. For '1.5' it stops at the dot, and the expect() that follows then
    // refuses the text.
    auto number = [&]() -> int64_t {
        skip();
        const bool negative = i < json.size() && json[i] == L'-';
        if (negative)
            ++i;
        // At least one digit is required, so a lone '-' is an error and not zero.
        if (i >= json.size() || json[i] < L'0' || json[i] > L'9')
            throw bad();
        int64_t value = 0;
        // Each digit shifts the value by one decimal place: '407' runs through 4, 40 and 407.
        while (i < json.size() && json[i] >= L'0' && json[i] <= L'9')
            value = value * 10 + (json[i++] - L'0');
        return negative ? -value : value;
    };
    auto text = [&]() -> std::wstring {
        expect(L'"');
        std::wstring t;
        // Ends only at an unescaped quote or with an exception, so a string cut off by the end of
        // the input is never returned as if it were whole.
        for (;;) {
            if (i >= json.size())
                throw bad();
            wchar_t c = json[i++];
            if (c == L'"')
                return t;
            if (c != L'\\') {
                t += c;
                continue;
            }
            if (i >= json.size())
                throw bad();
            switch (wchar_t e = json[i++]) {
            case L'"': case L'\\': case L'/': t += e; break;
            case L'b': t += L'\b'; break;
            case L'f': t += L'\f'; break;
            case L'n': t += L'\n'; break;
            case L'r': t += L'\r'; break;
            case L't': t += L'\t'; break;
            case L'u': {
                // One UTF-16 unit; a pair for a character beyond it comes as two escapes.
                if (i + 4 > json.size())
                    throw bad();
                // Four hex digits build one unit from the left: for '00e9' the value goes 0, 0, 14
                // and then 14 * 16 + 9 = 233.
                unsigned unit = 0;
                for (int k = 0; k < 4; ++k) {
                    const wchar_t h = json[i++];
                    // Both letter cases are accepted. The last branch throws from within the
                    // expression, so no wrong digit ever enters the sum.
                    unit = unit * 16 + (h >= L'0' && h <= L'9'   ? h - L'0'
                                        : h >= L'a' && h <= L'f' ? h - L'a' + 10
                                        : h >= L'A' && h <= L'F' ? h - L'A' + 10
                                                                 : throw bad());
                }
                t += static_cast<wchar_t>(unit);
                break;
            }
            default:
                throw bad();
            }
        }
    };
    // Clearing a vector keeps its capacity, so the room that a caller reserved beforehand is still
    // used.
    out.clear();
    expect(L'[');
    // The empty list is handled here, so the loop can insist on an element each time round. A
    // comma before the closing bracket is therefore refused, since '[' must follow it.
    if (!take(L']')) {
        do {
            expect(L'[');
            // The entry is added before it is filled and its fields are read straight into place;
            // a later error leaves it half filled in out.
            KvdVersionInfo& v = out.emplace_back();
            v.mlVersion = number();
            expect(L',');
            v.msComment = text();
            expect(L',');
            v.mlSize = number();
            expect(L',');
            v.msLastSavedWith = text();
            expect(L']');
        } while (take(L','));
        expect(L']');
    }
    // Only white space may follow the closing bracket; other text means the input was not one
    // list.
    skip();
    if (i != json.size())
        throw bad();
    // In version order whatever order the database aggregated them in.
    auto byVersion = [](const KvdVersionInfo& a, const KvdVersionInfo& b) { return a.mlVersion < b.mlVersion; };
    // A list already in order costs just one pass over it; the sort runs only when the database
    // delivered the rows otherwise.
    if (!std::is_sorted(out.begin(), out.end(), byVersion))
        std::sort(out.begin(), out.end(), byVersion);
}

namespace {

// Never returns, so callers may use an optional right after the check that calls this. Without a
// text of its own, the error gets the standard one for its code.
[[noreturn]] void Fail(HRESULT hr, const std::wstring& text = {})
{
    throw ComError(hr, text.empty() ? gsKvdErrorText(hr) : text);
}

}  // namespace

// ---------------------------------------------------------------------------

std::wstring gsKvdErrorText(HRESULT hr)
{
    // The vault's own codes are answered here, because the system's message table does not hold
    // these texts. Any other code, such as a Win32 error wrapped in an HRESULT, goes on to
    // FormatMessageW.
    switch (hr) {
    case KVD_E_OBJECTNOTFOUND: return L"The object does not exist in the vault.";
    case KVD_E_FOLDERNOTFOUND: return L"The folder does not exist in the vault.";
    case KVD_E_VAULTNOTFOUND: return L"The file vault has no local view on this computer.";
    case KVD_E_LOCALFILEMISSING: return L"The local file is missing.";
    case KVD_E_VERSIONNOTFOUND: return L"The version does not exist.";
    case KVD_E_NOTLOCKED: return L"The file is not checked out.";
    case KVD_E_LOCKEDBYOTHER: return L"The file is checked out by another user.";
    case KVD_E_NOTLOGGEDIN: return L"You are not logged in to the file vault.";
    case KVD_E_BADAPPID: return L"The application identifier is not valid.";
    case KVD_E_DATABASE: return L"The vault database could not be reached.";
    case KVD_E_ARCHIVE: return L"The archive file could not be written or read.";
    case KVD_E_OLDCLIENT: return L"The vault client is older than required.";
    case KVD_E_LOCKEDELSEWHERE: return L"The file is checked out by another user or on another computer.";
    case KVD_E_NOTSELECTED: return L"No file is selected.";
    case KVD_E_REPLACEFAILED: return L"The version could not be replaced on the archive server.";
    default: break;
    }
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, hence the cast of
    // &text, and that memory has to be released with LocalFree. IGNORE_INSERTS is needed because
    // no arguments are passed for placeholders in a message.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n && text) {
        std::wstring s(text, n);
        LocalFree(text);
        // System messages end with a line break. It is cut off so that the text can be put inside
        // a longer message, as FetchVersion does.
        while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' '))
            s.pop_back();
        return s;
    }
    // Reached when the system has no text for the code. The cast shows a negative HRESULT as its
    // bits: -1 becomes 0xFFFFFFFF.
    wchar_t s[64];
    swprintf(s, 64, L"Unknown error 0x%08X.", static_cast<unsigned>(hr));
    return s;
}

// Tests a name against patterns separated by semicolons, ignoring case; one match is enough. '*'
// and '%' stand for any run of characters, even none, and '?' for exactly one. 'A1.DOC' matches
// '*.txt; a?.doc' through its second pattern. A pattern text of only blanks and semicolons matches
// everything.
bool gbKvdMatch(const std::wstring& name, const std::wstring& patterns)
{
    // Matches one pattern against the whole name. A lambda cannot name itself, so it receives
    // itself as the parameter self in order to recurse.
    auto one = [](const wchar_t* s, const wchar_t* p, auto& self) -> bool {
        for (; *p; ++p, ++s) {
            if (*p == L'*' || *p == L'%') {
                // A run of wildcards means the same as a single one; collapsing it avoids a
                // useless level of recursion for each extra sign.
                while (p[1] == L'*' || p[1] == L'%')
                    ++p;
                // Tries the rest of the pattern at every later position. For '*.txt' and 'a.b.txt'
                // the tries at positions 0 to 2 fail, and the one at position 3 matches.
                for (const wchar_t* t = s;; ++t) {
                    if (self(t, p + 1, self))
                        return true;
                    // Tested after the attempt, so that the empty rest of the name is tried too;
                    // that is how 'a*' matches 'a'.
                    if (!*t)
                        return false;
                }
            }
            if (!*s)
                return false;
            if (*p != L'?' && std::towlower(*p) != std::towlower(*s))
                return false;
        }
        // The pattern is used up, so the name must be as well; 'ab' does not match 'abc'.
        return *s == 0;
    };
    if (patterns.find_first_not_of(L" ;") == std::wstring::npos)
        return true;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(L';', start);
        std::wstring p = patterns.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // For a piece of blanks only, the search returns npos, and erasing that many characters
        // empties the piece.
        p.erase(0, p.find_first_not_of(L' '));
        while (!p.empty() && p.back() == L' ')
            p.pop_back();
        // Empty pieces, as in 'a;;b' or after a last semicolon, are skipped rather than matched
        // against an empty name.
        if (!p.empty() && one(name.c_str(), p.c_str(), one))
            return true;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Copies into a temporary file beside the target and then renames it over the target, so a copy
// that breaks off does not leave a half-written target. Missing folders are created on the way. On
// failure it returns false and leaves the reason in GetLastError, which the callers put into their
// messages.
bool gbKvdCopyFile(const std::wstring& source, const std::wstring& target, bool readOnly)
{
    size_t slash = target.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        gbKvdMakeFolders(target.substr(0, slash));
    // The temporary file is in the target's own folder, so the final move is a rename and not a
    // second copy across volumes.
    std::wstring temp = target + L".kvdtmp";
    // An earlier attempt may have left this file, perhaps read-only, and CopyFileW would not
    // overwrite it then.
    DeleteLocal(temp);
    if (!CopyFileW(source.c_str(), temp.c_str(), FALSE))
        return false;
    // CopyFileW carries the attributes of the source over, so the read-only flag is set or cleared
    // explicitly instead of being inherited.
    DWORD a = GetFileAttributesW(temp.c_str());
    SetFileAttributesW(temp.c_str(), (a & ~FILE_ATTRIBUTE_READONLY) | (readOnly ? FILE_ATTRIBUTE_READONLY : 0));
    // A read-only target cannot be replaced by the move, and copies in the local view usually are
    // read-only.
    DWORD old = GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The clean-up makes system calls that could overwrite the error code, so the code is
        // saved before it and restored after it for the caller.
        DWORD e = GetLastError();
        DeleteLocal(temp);
        SetLastError(e);
        return false;
    }
    return true;
}

// Counts up digits as a number and letters like an odometer. An empty revision becomes 'A', '9'
// becomes '10', 'C' becomes 'D', 'AZ' becomes 'BA' and 'ZZ' becomes 'AAA'. Anything with another
// character in the way gets '.1' appended, so 'A-1' becomes 'A-1.1'.
std::wstring gsKvdNextRevision(const std::wstring& revision)
{
    if (revision.empty())
        return L"A";
    // Leading zeros are lost in the conversion: '007' gives '8'.
    if (std::all_of(revision.begin(), revision.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return std::to_wstring(std::wcstoll(revision.c_str(), nullptr, 10) + 1);
    std::wstring r = revision;
    for (size_t i = r.size(); i-- > 0;) {
        wchar_t c = static_cast<wchar_t>(std::towupper(r[i]));
        // Appends to the untouched input and not to r, where letters further right may already
        // have rolled over: '1Z' gives '1Z.1'.
        if (c < L'A' || c > L'Z')
            return revision + L".1";
        if (c < L'Z') {
            r[i] = static_cast<wchar_t>(c + 1);
            return r;
        }
        // A 'Z' rolls over to 'A', and the carry goes on to the letter on its left.
        r[i] = L'A';
    }
    // Each letter was a 'Z' and has rolled over, so the revision grows by one letter.
    return L"A" + r;
}

// Builds a path relative to the archive folder. The subfolder is the low 12 bits of the id in hex,
// which spreads the files over at most 4096 folders. Document 4660 (hex 1234), version 3,
// 'Plan.TXT' gives '234\4660_3.txt', and its second replacement gives '234\4660_3_r2.txt'.
std::wstring gsKvdArchiveName(int64_t documentId, int64_t version, const std::wstring& fileName, int64_t replaced)
{
    wchar_t s[96];
    // The suffix gives every replacement a name of its own, so the new content never overwrites
    // the file that the version's row still names.
    if (replaced > 0)
        swprintf(s, 96, L"%03X\\%I64d_%I64d_r%I64d", static_cast<unsigned>(documentId & 0xFFF), documentId, version,
                 replaced);
    else
        swprintf(s, 96, L"%03X\\%I64d_%I64d", static_cast<unsigned>(documentId & 0xFFF), documentId, version);
    return s + Lower(Extension(fileName));
}

// Stores how often an operation is to fail and with what code; mhConsumeFault uses the row up. A
// count of 0 removes the row, a positive one runs down with each use, and a negative one is never
// counted down, so that fault lasts until it is removed. Document 0 stands for every document.
void gvKvdSetFault(KvdDatabase& db, int64_t documentId, const std::wstring& operation, HRESULT hr, int64_t count)
{
    if (count == 0)
        db.mlExecute(L"DELETE FROM Faults WHERE DocumentID = ? AND Operation = ?", {documentId, operation});
    else
        db.mlExecute(L"INSERT OR REPLACE INTO Faults(DocumentID, Operation, HResult, Remaining) VALUES(?, ?, ?, ?)",
                     {documentId, operation, int64_t{hr}, count});
}

void gvKvdClearFaults(KvdDatabase& db)
{
    db.mlExecute(L"DELETE FROM Faults");
}

// Returns the entries by ascending EntryID; an empty operation selects the whole journal.
std::vector<KvdJournalEntry> gvKvdReadJournal(KvdDatabase& db, const std::wstring& operation)
{
    std::wstring sql = L"SELECT EntryID, ProcessID, Computer, Login, Operation, DocumentID, FolderID, Version, HResult, "
                       L"Detail FROM Journal ";
    std::vector<KvdRow> rows = operation.empty() ? db.mvQuery(sql + L"ORDER BY EntryID")
                                                 : db.mvQuery(sql + L"WHERE Operation = ? ORDER BY EntryID", {operation});
    std::vector<KvdJournalEntry> out;
    // The values are placed by position, so the SELECT list, these indexes and the fields of
    // KvdJournalEntry must change together.
    for (const auto& r : rows)
        out.push_back({giKvdInt(r[0]), giKvdInt(r[1]), gsKvdText(r[2]), gsKvdText(r[3]), gsKvdText(r[4]),
                       giKvdInt(r[5]), giKvdInt(r[6]), giKvdInt(r[7]), static_cast<HRESULT>(giKvdInt(r[8])),
                       gsKvdText(r[9])});
    return out;
}

// ---------------------------------------------------------------------------

KvdStore::Lock::Lock(KvdStore& store) : m_store(store)
{
    // Methods that hold a Lock call others that take one, as mvGetCopy does with msFileLocalPath,
    // so the same thread must be able to lock again. The depth is touched only while the mutex is
    // held, and only the outermost Lock records the thread.
    m_store.m_mutex.lock();
    if (m_store.m_lockDepth++ == 0)
        m_store.m_lockOwner = GetCurrentThreadId();
}

// The owner is cleared before the mutex is released. Afterwards the next thread might already have
// entered its id, which would then be wiped out.
KvdStore::Lock::~Lock()
{
    if (--m_store.m_lockDepth == 0)
        m_store.m_lockOwner = 0;
    m_store.m_mutex.unlock();
}

// Hands over a connection that nobody else uses: the one returned last, or a new one when the pool
// is empty. The caller owns it until it gives it back through ReturnReader.
std::unique_ptr<KvdDatabase> KvdStore::BorrowReader()
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (!m_pool.empty()) {
            auto db = std::move(m_pool.back());
            m_pool.pop_back();
            return db;
        }
    }
    // Opened after the pool's mutex has been released, so that a slow connection does not hold up
    // threads that could take a pooled one.
    return std::make_unique<KvdDatabase>(m_view.msDatabaseConnection);
}

// At most 16 idle connections are kept. A surplus one is closed as the parameter goes out of
// scope. The limit does not apply to connections that are out on loan.
void KvdStore::ReturnReader(std::unique_ptr<KvdDatabase> db)
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (m_pool.size() < 16)
        m_pool.push_back(std::move(db));
}

// Creates a new store on each call. It fails when the vault has no local view on this computer or
// when no user can be determined.
std::shared_ptr<KvdStore> KvdStore::mpoLogin(const std::wstring& vaultName)
{
    auto view = goReadVaultView(vaultName);
    if (!view)
        Fail(KVD_E_VAULTNOTFOUND);
    // A user set by the override goes before the one stored with the view.
    std::wstring login = gsKvdUserOverride();
    if (login.empty())
        login = view->msLoggedInUser;
    if (login.empty())
        Fail(KVD_E_NOTLOGGEDIN);
    return std::make_shared<KvdStore>(*view, login, gsKvdComputerName());
}

// Connects to the database and turns the login into the user id with which locks are later written
// and compared. A store therefore exists only for a login that the vault knows.
KvdStore::KvdStore(const KvdViewSettings& view, const std::wstring& login, const std::wstring& computer)
    : m_view(view), m_login(login), m_computer(computer)
{
    // A connection error is turned into a ComError with a vault code here, keeping the database's
    // own text behind the standard one.
    try {
        m_db = std::make_unique<KvdDatabase>(view.msDatabaseConnection);
    } catch (const KvdDbError& e) {
        Fail(KVD_E_DATABASE, gsKvdErrorText(KVD_E_DATABASE) + L" " + e.Text());
    }
    auto id = m_db->mvScalar(L"SELECT UserID FROM Users WHERE Login = ?", {login});
    if (std::holds_alternative<std::monostate>(id))
        Fail(KVD_E_NOTLOGGEDIN, L"The user '" + login + L"' is not a user of the file vault.");
    m_userId = giKvdInt(id);
}

std::pair<long, long> KvdStore::mpGetApiVersion()
{
    Lock lock(*this);
    return {static_cast<long>(giKvdInt(m_db->mvScalar(L"SELECT Value FROM VaultInfo WHERE Name = 'ApiMajor'"))),
            static_cast<long>(giKvdInt(m_db->mvScalar(L"SELECT Value FROM VaultInfo WHERE Name = 'ApiMinor'")))};
}

// Converts each row as it arrives instead of collecting raw rows first. The SQL must select its
// columns in the order that fromRow expects.
template <typename T>
std::vector<T> KvdStore::ReadRows(std::wstring_view sql, KvdDatabase::Params params, T (*fromRow)(const KvdRow&))
{
    std::vector<T> out;
    Read([&](KvdDatabase& db) { db.mvForEachRow(sql, params, [&](KvdRow& r) { out.push_back(fromRow(r)); }); });
    return out;
}

// Empty for an unknown id and also for a deleted document, since kFileColumns ends in a condition
// that leaves those out.
std::optional<KvdFileInfo> KvdStore::moGetFile(int64_t id)
{
    static const std::wstring sql = std::wstring(kFileColumns) + L"d.DocumentID = ?";
    const KvdValue params[] = {id};
    std::vector<KvdFileInfo> files = ReadRows(sql, params, FileFromRow);
    if (files.empty())
        return std::nullopt;
    return std::move(files[0]);
}

// Gathers many files with three queries in place of several per file, and joins the results in
// memory. The result is ordered by document id and holds each file once: the ids 9, 4, 9 give
// files 4 and 9. Unknown and deleted ids are missing from it, so callers cannot pair it with their
// list by position.
std::vector<KvdFileInfo> KvdStore::mvGetFilesWithVersions(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    // The files with their versions, one row each; the home folders' paths and the
    // locks (few) apart, so that a file's row carries no column for them.
    static const std::wstring_view filesSql =
        L"SELECT d.DocumentID, d.Name, d.FolderID, d.LatestVersion, d.Revision, (SELECT "
        L"json_group_array(json_array(v.Version, v.Comment, v.Size, v.LastSavedWith)) FROM Versions v WHERE "
        L"v.DocumentID = d.DocumentID) FROM Documents d WHERE d.Deleted = 0 AND d.DocumentID IN (SELECT value FROM "
        L"json_each(?)) ORDER BY d.DocumentID";
    static const std::wstring_view foldersSql =
        L"SELECT FolderID, Path FROM Folders WHERE FolderID IN (SELECT value FROM json_each(?))";
    static const std::wstring_view locksSql =
        L"SELECT l.DocumentID, l.UserID, u.Login, u.FullName, l.Computer, l.LocalPath, l.FolderID FROM Locks l LEFT "
        L"JOIN Users u ON u.UserID = l.UserID WHERE l.DocumentID IN (SELECT value FROM json_each(?))";
    const KvdValue params[] = {gsSqlIdList(ids)};
    return Read([&](KvdDatabase& db) -> std::vector<KvdFileInfo> {
        // Outside a transaction of its own, the queries share a read transaction.
        const bool snapshot = !db.mbInTransaction();
        // Without a common read transaction, a check-in between two of the queries could pair a
        // file with a lock state from another moment. If the caller already has a transaction
        // open, it is used and left open.
        if (snapshot)
            db.mvBeginRead();
        // Ends the read transaction on every way out, exceptions included. A rollback is enough,
        // as nothing was written.
        struct End {
            KvdDatabase& db;
            bool active;
            ~End()
            {
                if (active)
                    db.mvRollback();
            }
        } end{db, snapshot};

        std::vector<KvdFileInfo> files;
        files.reserve(ids.size());
        std::vector<int64_t> folderIds;
        db.mvForEachRow(filesSql, params, [&](KvdRow& r) {
            KvdFileInfo& f = files.emplace_back();
            f.mlID = giKvdInt(r[0]);
            f.msName = gsKvdText(r[1]);
            f.mlFolderID = giKvdInt(r[2]);
            f.mlLatestVersion = giKvdInt(r[3]);
            f.msRevision = gsKvdText(r[4]);
            auto list = std::make_shared<KvdVersionList>();
            // The latest version number serves as an estimate of how many versions there are; a
            // wrong estimate costs only memory or time.
            list->reserve(f.mlLatestVersion > 0 ? static_cast<size_t>(f.mlLatestVersion) : 0);
            const std::wstring* json = std::get_if<std::wstring>(&r[5]);
            // A value that is not text becomes an empty view, which the parser refuses with an
            // exception; a file without versions arrives as '[]' instead.
            gvParseVersionList(json ? std::wstring_view(*json) : std::wstring_view(), *list);
            f.mlVersionCount = static_cast<int64_t>(list->size());
            f.mpVersions = std::move(list);
            // Leaves out immediate repeats cheaply, since neighbouring files often share a folder.
            // The remaining duplicates go after the loop.
            if (folderIds.empty() || folderIds.back() != f.mlFolderID)
                folderIds.push_back(f.mlFolderID);
        });
        // std::unique removes only neighbours that are equal, so the ids must be sorted first.
        std::sort(folderIds.begin(), folderIds.end());
        folderIds.erase(std::unique(folderIds.begin(), folderIds.end()), folderIds.end());
        std::unordered_map<int64_t, std::wstring> paths;
        const KvdValue folderParams[] = {gsSqlIdList(folderIds)};
        db.mvForEachRow(foldersSql, folderParams, [&](KvdRow& r) { paths.emplace(giKvdInt(r[0]), TakeText(r[1])); });
        // A file whose folder was not found keeps an empty path; msFileLocalPath takes that as a
        // sign to look the folder up itself.
        for (KvdFileInfo& f : files) {
            auto it = paths.find(f.mlFolderID);
            if (it != paths.end())
                f.msFolderPath = it->second;
        }
        db.mvForEachRow(locksSql, params, [&](KvdRow& r) {
            const int64_t id = giKvdInt(r[0]);
            // The binary search relies on files being in ascending id order, which the ORDER BY of
            // the first query provides.
            auto it = std::lower_bound(files.begin(), files.end(), id,
                                       [](const KvdFileInfo& f, int64_t v) { return f.mlID < v; });
            // The lock query does not filter out deleted documents, so a lock can turn up for a
            // file that is not in the list.
            if (it == files.end() || it->mlID != id)
                return;
            it->mbLocked = true;
            it->mlLockUserID = giKvdInt(r[1]);
            it->msLockLogin = gsKvdText(r[2]);
            it->msLockFullName = gsKvdText(r[3]);
            it->msLockComputer = gsKvdText(r[4]);
            it->msLockPath = gsKvdText(r[5]);
            it->mlLockFolderID = giKvdInt(r[6]);
        });
        return files;
    });
}

// For operations that cannot go on without the file: it throws where moGetFile returns empty.
KvdFileInfo KvdStore::RequireFile(int64_t id)
{
    auto f = moGetFile(id);
    if (!f)
        Fail(KVD_E_OBJECTNOTFOUND, L"The file with id " + std::to_wstring(id) + L" does not exist in the vault.");
    return *f;
}

// User and computer must both match. The same user's check-out on another computer is not 'mine',
// because the file being worked on is over there.
bool KvdStore::mbIsMine(const KvdFileInfo& f) const
{
    return f.mbLocked && f.mlLockUserID == m_userId && SameText(f.msLockComputer, m_computer);
}

std::optional<KvdFolderInfo> KvdStore::moGetFolder(int64_t id)
{
    static const std::wstring sql = std::wstring(kFolderColumns) + L"WHERE FolderID = ?";
    const KvdValue params[] = {id};
    std::vector<KvdFolderInfo> folders = ReadRows(sql, params, FolderFromRow);
    if (folders.empty())
        return std::nullopt;
    return std::move(folders[0]);
}

// Unknown ids are simply missing, and the query sets no order, so callers must match the folders
// by id.
std::vector<KvdFolderInfo> KvdStore::mvGetFolders(const std::vector<int64_t>& ids)
{
    static const std::wstring sql = std::wstring(kFolderColumns) + L"WHERE FolderID IN (SELECT value FROM json_each(?))";
    const KvdValue params[] = {gsSqlIdList(ids)};
    return ids.empty() ? std::vector<KvdFolderInfo>() : ReadRows(sql, params, FolderFromRow);
}

std::wstring KvdStore::msFolderLocalPath(const KvdFolderInfo& folder) const
{
    return msFolderLocalPath(folder.msPath);
}

// Vault paths begin and end with a backslash. With the view at C:\Vault, '\Parts\Old\' becomes
// 'C:\Vault\Parts\Old', and the root folder '\' becomes 'C:\Vault' itself.
std::wstring KvdStore::msFolderLocalPath(const std::wstring& folderPath) const
{
    size_t end = folderPath.find_last_not_of(L'\\');
    return m_view.msLocalViewFolder + (end == std::wstring::npos ? std::wstring() : folderPath.substr(0, end + 1));
}

// The reverse of msFolderLocalPath. With the view at C:\Vault, 'C:/Vault/Parts/' is looked up as
// '\Parts\', and C:\Vault itself as '\'. Empty when the path is outside the view or the vault has
// no such folder.
std::optional<KvdFolderInfo> KvdStore::moGetFolderFromLocalPath(const std::wstring& path)
{
    std::wstring full = FullPath(path);
    std::replace(full.begin(), full.end(), L'/', L'\\');
    // Stops at three characters, so that a drive root such as 'C:\' keeps its backslash.
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    const std::wstring& root = m_view.msLocalViewFolder;
    // Beyond the equal beginning, the next character must be a backslash; otherwise 'C:\Vault2'
    // would pass as a folder inside 'C:\Vault'.
    if (full.size() < root.size() || !SameText(full.substr(0, root.size()), root) ||
        (full.size() > root.size() && full[root.size()] != L'\\'))
        return std::nullopt;
    std::wstring rel = full.substr(root.size()) + L"\\";
    Lock lock(*this);
    auto rows = m_db->mvQuery(std::wstring(kFolderColumns) + L"WHERE Path = ?", {rel});
    if (rows.empty())
        return std::nullopt;
    return FolderFromRow(rows[0]);
}

// Folder 0 means the file's home folder. A document can also appear in other folders, and each of
// them gives it another local path. The result says nothing about whether the file exists on disk.
std::wstring KvdStore::msFileLocalPath(int64_t documentId, int64_t folderId)
{
    Lock lock(*this);
    KvdFileInfo f = RequireFile(documentId);
    // The file's row already carries the path of its home folder, which saves a second query in
    // the usual case.
    if ((folderId == 0 || folderId == f.mlFolderID) && !f.msFolderPath.empty())
        return msFolderLocalPath(f.msFolderPath) + L"\\" + f.msName;
    auto folder = moGetFolder(folderId ? folderId : f.mlFolderID);
    if (!folder)
        Fail(KVD_E_FOLDERNOTFOUND);
    return msFolderLocalPath(*folder) + L"\\" + f.msName;
}

// Ascending by version, which callers rely on when they take back() as the newest. Unlike
// mvGetVersionList it also fills the archive file name that EnsureArchive needs.
std::vector<KvdVersionInfo> KvdStore::mvGetVersions(int64_t documentId)
{
    return Read([&](KvdDatabase& db) -> std::vector<KvdVersionInfo> {
        std::vector<KvdVersionInfo> out;
        const KvdValue id[] = {documentId};
        db.mvForEachRow(L"SELECT Version, Comment, Size, LastSavedWith, ArchiveFile FROM Versions WHERE DocumentID = ? "
                        L"ORDER BY Version",
                        id, [&](KvdRow& r) {
                            out.push_back({giKvdInt(r[0]), TakeText(r[1]), giKvdInt(r[2]), TakeText(r[3]),
                                           TakeText(r[4])});
                        });
        return out;
    });
}

// Leaves the archive file name empty, so its entries are for display and must not be passed to
// FetchVersion. The expected count only reserves memory; a wrong value does no harm to the result.
std::vector<KvdVersionInfo> KvdStore::mvGetVersionList(int64_t documentId, size_t expected)
{
    return Read([&](KvdDatabase& db) -> std::vector<KvdVersionInfo> {
        std::vector<KvdVersionInfo> out;
        out.reserve(expected);
        const KvdValue id[] = {documentId};
        db.mvForEachRow(L"SELECT Version, Comment, Size, LastSavedWith FROM Versions WHERE DocumentID = ? ORDER BY Version",
                        id, [&](KvdRow& r) {
                            out.push_back({giKvdInt(r[0]), TakeText(r[1]), giKvdInt(r[2]), TakeText(r[3]), {}});
                        });
        return out;
    });
}

// Names this computer's local view in LocalCopies, for example 'pc1|c:\vault'. Lower case keeps
// the key the same when the computer or folder name is later written with other capitals.
std::wstring KvdStore::ViewID() const
{
    return Lower(m_computer + L"|" + m_view.msLocalViewFolder);
}

std::wstring KvdStore::ArchivePath(const std::wstring& archiveFile) const
{
    return m_view.msArchiveFolder + L"\\" + archiveFile;
}

// Returns the version the view holds, or -1. The record alone is not enough, because the file can
// be deleted in the file system without the database learning of it, so the file is checked as
// well.
long KvdStore::mlGetLocalVersion(int64_t documentId, int64_t folderId)
{
    Lock lock(*this);
    KvdFileInfo f = RequireFile(documentId);
    int64_t folder = folderId ? folderId : f.mlFolderID;
    auto v = m_db->mvScalar(L"SELECT Version FROM LocalCopies WHERE ViewID = ? AND DocumentID = ? AND FolderID = ?",
                            {ViewID(), documentId, folder});
    if (std::holds_alternative<std::monostate>(v) || !FileExists(msFileLocalPath(documentId, folder)))
        return -1;
    return static_cast<long>(giKvdInt(v));
}

// Makes sure, where it can, that the version's file is in the archive and returns its path.
// Content still waiting as text in ArchivePending is written out on first use.
std::wstring KvdStore::EnsureArchive(int64_t documentId, const KvdVersionInfo& version)
{
    std::wstring path = ArchivePath(version.msArchiveFile);
    if (FileExists(path))
        return path;
    auto rows = m_db->mvQuery(L"SELECT Content FROM ArchivePending WHERE DocumentID = ? AND Version = ?",
                              {documentId, version.mlVersion});
    // With no pending content either, the path is returned although no file is there; the caller's
    // copy then fails and reports the error.
    if (rows.empty())
        return path;
    // The pending text is written to the file as UTF-8 bytes.
    std::string content = gsNarrow(gsKvdText(rows[0][0]), CP_UTF8);
    size_t slash = path.find_last_of(L'\\');
    gbKvdMakeFolders(path.substr(0, slash));
    std::wstring temp = path + L".kvdtmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(KVD_E_ARCHIVE);
    DWORD written = 0;
    BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
    // A short write counts as a failure too. The file gets its final name only when complete,
    // because the check at the top takes any existing file for the finished one.
    if (!ok || written != content.size() || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteLocal(temp);
        Fail(KVD_E_ARCHIVE);
    }
    // Removed only after the file is in place, so a failure before this point keeps the content
    // for another attempt.
    m_db->mlExecute(L"DELETE FROM ArchivePending WHERE DocumentID = ? AND Version = ?", {documentId, version.mlVersion});
    return path;
}

// Puts a version at the target path and then records it in LocalCopies. The order matters: a
// failed copy throws before the record could claim a version that is not there.
void KvdStore::FetchVersion(int64_t documentId, const KvdVersionInfo& version, int64_t folderId,
                            const std::wstring& target, bool writable)
{
    std::wstring source = EnsureArchive(documentId, version);
    if (!gbKvdCopyFile(source, target, !writable))
        Fail(KVD_E_ARCHIVE, L"Cannot copy version " + std::to_wstring(version.mlVersion) + L" to '" + target +
                                L"': " + gsKvdErrorText(HRESULT_FROM_WIN32(GetLastError())));
    m_db->mlExecute(L"INSERT OR REPLACE INTO LocalCopies(ViewID, DocumentID, FolderID, Version) VALUES(?, ?, ?, ?)",
                    {ViewID(), documentId, folderId, version.mlVersion});
}

// Walks the references depth first, each in the version stored with its parent, and fetches those
// whose file is absent. A file already in the view is left alone whatever its version, but its own
// references are still followed.
void KvdStore::FetchMissingReferences(int64_t documentId, int64_t version, std::set<std::pair<int64_t, int64_t>>& visited)
{
    auto refs = m_db->mvQuery(L"SELECT RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE DocumentID = ? AND Version = ?",
                              {documentId, version});
    for (const auto& r : refs) {
        int64_t ref = giKvdInt(r[0]), folder = giKvdInt(r[1]), refVersion = giKvdInt(r[2]);
        // The set holds pairs of document and version, so references that form a circle end here,
        // and a part used in many places is handled once.
        if (!visited.insert({ref, refVersion}).second)
            continue;
        try {
            std::wstring path = msFileLocalPath(ref, folder);
            if (!FileExists(path)) {
                auto versions = mvGetVersions(ref);
                auto it = std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.mlVersion == refVersion; });
                // If the recorded version no longer exists, nothing is fetched, yet the walk still
                // goes on below this reference.
                if (it != versions.end())
                    FetchVersion(ref, *it, folder, path, false);
            }
        } catch (const ComError&) {
            continue;  // a reference that cannot be fetched stays missing, as the CAD application will tell
        }
        FetchMissingReferences(ref, refVersion, visited);
    }
}

// Has two uses. Without a target the version goes into the local view, is recorded there and can
// bring its references along. With a target it is only exported: a writable copy, no record, and
// withReferences has no effect.
void KvdStore::mvGetCopy(int64_t documentId, int64_t version, int64_t folderId, const std::wstring& target,
                         bool withReferences)
{
    Lock lock(*this);
    KvdFileInfo f = RequireFile(documentId);
    int64_t folder = folderId ? folderId : f.mlFolderID;
    auto versions = mvGetVersions(documentId);
    // Zero or a negative version asks for the latest one.
    int64_t wanted = version > 0 ? version : f.mlLatestVersion;
    auto it = std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.mlVersion == wanted; });
    if (it == versions.end())
        Fail(KVD_E_VERSIONNOTFOUND, L"Version " + std::to_wstring(wanted) + L" of '" + f.msName + L"' does not exist.");
    std::wstring path = target.empty() ? msFileLocalPath(documentId, folder) : target;
    // A copy over the file that this user has checked out keeps it writable.
    bool mine = mbIsMine(f) && SameText(FullPath(f.msLockPath), FullPath(path));
    if (target.empty()) {
        FetchVersion(documentId, *it, folder, path, mine);
        if (withReferences) {
            // The document itself counts as visited, so a reference that leads back to it does not
            // start over.
            std::set<std::pair<int64_t, int64_t>> visited{{documentId, wanted}};
            FetchMissingReferences(documentId, wanted, visited);
        }
    } else if (!gbKvdCopyFile(EnsureArchive(documentId, *it), path, false))
        Fail(KVD_E_ARCHIVE);
}

// Checks the file out: refuses a foreign lock, writes the lock row, then brings the latest version
// and missing references into the view. The commit is the last step, so a copy that fails throws
// before the lock is made permanent.
void KvdStore::mvLock(int64_t documentId, int64_t folderId)
{
    // Declared before the lock and the transaction, and locals are destroyed in reverse order, so
    // this object goes last, when both have already ended.
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    KvdTransaction tx(*m_db);
    // Read before the lock row is written, so that mbIsMine(f) further down still tells whether
    // the file was checked out here beforehand.
    KvdFileInfo f = RequireFile(documentId);
    int64_t folder = folderId ? folderId : f.mlFolderID;
    // Checking out again what is already checked out here is allowed and renews the row, possibly
    // with another folder and path.
    if (f.mbLocked && !mbIsMine(f)) {
        Fail(KVD_E_LOCKEDELSEWHERE, L"The file '" + f.msName + L"' is checked out by " + f.msLockLogin + L" on " +
                                        f.msLockComputer + L".");
    }
    std::wstring path = msFileLocalPath(documentId, folder);
    m_db->mlExecute(L"INSERT OR REPLACE INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath, Created) "
                    L"VALUES(?, ?, ?, ?, ?, ?)",
                    {documentId, m_userId, m_computer, folder, path, Now()});
    // A check-out brings the latest version into the local view, writable;
    // a local file already checked out here is kept as it is.
    if (!(mbIsMine(f) && FileExists(path))) {
        auto versions = mvGetVersions(documentId);
        if (!versions.empty())
            FetchVersion(documentId, versions.back(), folder, path, true);
    }
    // The documents it references, as far as the local view lacks them, so that it can be opened.
    std::set<std::pair<int64_t, int64_t>> visited{{documentId, f.mlLatestVersion}};
    FetchMissingReferences(documentId, f.mlLatestVersion, visited);
    tx.mvCommit();
}

// Lists the documents that reference the file, each once with its highest referencing version,
// even if that is no longer its latest. With a folder, only references to the file in that folder
// count. One query answers both whether the file exists and who its parents are.
std::vector<KvdParentInfo> KvdStore::mvGetParents(int64_t documentId, int64_t folderId)
{
    return Read([&](KvdDatabase& db) -> std::vector<KvdParentInfo> {
        // The file itself and its parents: no row when the file does not exist, one
        // row without a parent when nothing references it.
        static const wchar_t* const head =
            L"SELECT p.DocumentID, p.FolderID, p.Version, p.Name FROM Documents o LEFT JOIN (SELECT x.DocumentID, "
            L"d.FolderID, MAX(x.Version) AS Version, d.Name FROM XRefs x JOIN Documents d ON d.DocumentID = "
            L"x.DocumentID WHERE x.RefDocumentID = ? AND d.Deleted = 0 ";
        static const wchar_t* const tail =
            L"GROUP BY x.DocumentID) p ON 1 WHERE o.DocumentID = ? AND o.Deleted = 0 ORDER BY p.DocumentID";
        static const std::wstring inFolder = std::wstring(head) + L"AND x.RefFolderID = ? " + tail;
        static const std::wstring anyFolder = std::wstring(head) + tail;
        std::vector<KvdParentInfo> out;
        bool exists = false;
        auto add = [&](KvdRow& r) {
            exists = true;
            // A null id is the single row of a file without parents: it proves the file exists but
            // adds nothing to the list.
            if (!std::holds_alternative<std::monostate>(r[0]))
                out.push_back({giKvdInt(r[0]), giKvdInt(r[1]), giKvdInt(r[2]), TakeText(r[3])});
        };
        if (folderId) {
            // The parameters follow the placeholders from left to right: the referenced document
            // and folder inside the subquery, then the document again for the outer condition.
            const KvdValue params[] = {documentId, folderId, documentId};
            db.mvForEachRow(inFolder, params, add);
        } else {
            const KvdValue params[] = {documentId, documentId};
            db.mvForEachRow(anyFolder, params, add);
        }
        if (!exists)
            RequireFile(documentId);  // reports the file as not found
        return out;
    });
}

// Lists versions of documents that reference any of the ids. Unless allVersions is set, a parent
// counts only if its latest version still has the reference. A parent version that uses several of
// the ids appears once, at the first id that led to it.
std::vector<KvdParentInfo> KvdStore::mvWhereUsed(const std::vector<int64_t>& ids, bool allVersions)
{
    Lock lock(*this);
    std::set<std::pair<int64_t, int64_t>> seen;
    std::vector<KvdParentInfo> out;
    std::wstring sql = L"SELECT x.DocumentID, d.FolderID, x.Version, d.Name FROM XRefs x JOIN Documents d ON "
                       L"d.DocumentID = x.DocumentID WHERE x.RefDocumentID = ? AND d.Deleted = 0 ";
    if (!allVersions)
        sql += L"AND x.Version = d.LatestVersion ";
    // The grouping merges several references from one parent version to the same document, as when
    // it is used from different folders.
    sql += L"GROUP BY x.DocumentID, x.Version ORDER BY x.DocumentID, x.Version";
    for (int64_t id : ids)
        for (const auto& r : m_db->mvQuery(sql, {id}))
            if (seen.insert({giKvdInt(r[0]), giKvdInt(r[2])}).second)
                out.push_back({giKvdInt(r[0]), giKvdInt(r[1]), giKvdInt(r[2]), gsKvdText(r[3])});
    return out;
}

// Zero means checked out by this user on this computer. A file that is free and one held by
// someone else give the same code; only the user's own check-out on another computer is told
// apart.
long KvdStore::mlItemState(int64_t documentId)
{
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    KvdFileInfo f = RequireFile(documentId);
    if (!f.mbLocked || f.mlLockUserID != m_userId)
        return KvdItemNotLockedByYou;
    if (!SameText(f.msLockComputer, m_computer))
        return KvdItemOtherComputer;
    return 0;
}

// Looks one level deep, at the references of the latest checked-in version, and not at what the
// local file may reference by now. The document itself is left out.
std::vector<int64_t> KvdStore::mvCheckedOutReferences(int64_t documentId)
{
    Lock lock(*this);
    std::vector<int64_t> out;
    for (const auto& r : m_db->mvQuery(L"SELECT DISTINCT x.RefDocumentID FROM Documents d JOIN XRefs x ON "
                                       L"x.DocumentID = d.DocumentID AND x.Version = d.LatestVersion JOIN Locks l ON "
                                       L"l.DocumentID = x.RefDocumentID WHERE d.DocumentID = ? AND l.UserID = ? AND "
                                       L"l.Computer = ? AND x.RefDocumentID <> d.DocumentID ORDER BY x.RefDocumentID",
                                       {documentId, m_userId, m_computer}))
        out.push_back(giKvdInt(r[0]));
    return out;
}

// Gathers what a new version's row needs from the local file. The caller fills release beforehand,
// because it is changed only when the document can be read and has a history.
void KvdStore::ReadNewVersionData(int64_t documentId, const std::wstring& localPath, int64_t& size,
                                  std::wstring& release, std::vector<std::tuple<int64_t, int64_t, int64_t>>* refs)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(localPath.c_str(), GetFileExInfoStandard, &data))
        Fail(KVD_E_LOCALFILEMISSING, L"The local file '" + localPath + L"' is missing.");
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301.
    // Widening before the shift keeps the high half from being lost.
    size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    CadDocument doc;
    if (!gbReadCadDocument(localPath, doc))
        return;  // not a CAD document: release and references stay those of the previous version
    if (!doc.mvHistory.empty())
        release = doc.mvHistory.back();
    // mvReplaceVersion passes null: it needs size and release but leaves the stored references of
    // the version alone.
    if (!refs)
        return;
    refs->clear();
    std::wstring folder = localPath.substr(0, localPath.find_last_of(L'\\'));
    for (const auto& ref : doc.mvReferences) {
        std::wstring p = ref;
        std::replace(p.begin(), p.end(), L'/', L'\\');
        // A drive letter or a leading backslash makes a path absolute; all others are taken
        // relative to the document's own folder. From C:\Vault\A, '..\B\x.prt' becomes
        // C:\Vault\B\x.prt.
        bool absolute = p.size() > 1 && (p[1] == L':' || p[0] == L'\\');
        std::wstring full = FullPath(absolute ? p : folder + L"\\" + p);
        size_t slash = full.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            continue;
        // A reference to a place outside the local view has no vault document and is not recorded.
        auto f = moGetFolderFromLocalPath(full.substr(0, slash));
        if (!f)
            continue;
        auto rows = m_db->mvQuery(L"SELECT d.DocumentID, d.LatestVersion FROM DocumentsInFolders df JOIN Documents d ON "
                                  L"d.DocumentID = df.DocumentID WHERE df.FolderID = ? AND d.Name = ? COLLATE NOCASE "
                                  L"AND d.Deleted = 0",
                                  {f->mlID, full.substr(slash + 1)});
        // Records the referenced document's latest version as of now. If that document gets a
        // newer version later, the stored number falls behind, which is what mvCheckReferences
        // looks for. A document's reference to itself is dropped.
        if (!rows.empty() && giKvdInt(rows[0][0]) != documentId)
            refs->emplace_back(giKvdInt(rows[0][0]), f->mlID, giKvdInt(rows[0][1]));
    }
}

// Turns the checked-out local file into the next version and releases the lock, returning the new
// version number. The archive file is written first, and then all rows change in one transaction,
// so no committed version names a file that was never copied.
int64_t KvdStore::mlCheckIn(int64_t documentId, const std::wstring& comment)
{
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    // Fault "CheckInCrash": the process dies just before the check-in commits.
    bool crash = mhConsumeFault(documentId, L"CheckInCrash") != S_OK;
    // Started after mhConsumeFault, which thus commits its count in a transaction of its own.
    // Inside this one, ending the process would undo the count as well, and the fault would strike
    // again.
    KvdTransaction tx(*m_db);
    KvdFileInfo f = RequireFile(documentId);
    if (!f.mbLocked)
        Fail(KVD_E_NOTLOCKED, L"The file '" + f.msName + L"' is not checked out.");
    if (!mbIsMine(f))
        Fail(KVD_E_LOCKEDBYOTHER, L"The file '" + f.msName + L"' is checked out by another user or on another computer.");
    auto versions = mvGetVersions(documentId);
    int64_t size = 0;
    // The previous version's value is the starting point and stays if the file is not a readable
    // CAD document.
    std::wstring release = versions.empty() ? std::wstring() : versions.back().msLastSavedWith;
    std::vector<std::tuple<int64_t, int64_t, int64_t>> refs;
    bool refsFromFile = true;
    {
        // References come from the document when it can be read, else they are those of the previous version.
        CadDocument probe;
        // An empty list alone would not tell a readable document without references from an
        // unreadable file. The first must record none, while the second takes over the old ones.
        refsFromFile = gbReadCadDocument(f.msLockPath, probe);
    }
    ReadNewVersionData(documentId, f.msLockPath, size, release, &refs);
    int64_t version = f.mlLatestVersion + 1;
    // If a later step fails, this file stays behind without a row. The next attempt computes the
    // same number from LatestVersion and overwrites it.
    std::wstring archive = gsKvdArchiveName(documentId, version, f.msName);
    if (!gbKvdCopyFile(f.msLockPath, ArchivePath(archive), false))
        Fail(KVD_E_ARCHIVE, L"Cannot write the archive file of '" + f.msName + L"': " +
                                gsKvdErrorText(HRESULT_FROM_WIN32(GetLastError())));
    m_db->mlExecute(L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile, CheckedInBy, "
                    L"CheckedInAt) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                    {documentId, version, comment, size, release, archive, m_userId, Now()});
    if (refsFromFile) {
        for (const auto& [ref, folder, refVersion] : refs)
            m_db->mlExecute(L"INSERT OR REPLACE INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) "
                            L"VALUES(?, ?, ?, ?, ?)",
                            {documentId, version, ref, folder, refVersion});
    } else if (f.mlLatestVersion > 0) {
        m_db->mlExecute(L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) SELECT "
                        L"DocumentID, ?, RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE DocumentID = ? AND "
                        L"Version = ?",
                        {version, documentId, f.mlLatestVersion});
    }
    // Variable values are stored per version, so they are copied forward; otherwise the new
    // version would start without any.
    m_db->mlExecute(L"INSERT OR REPLACE INTO VariableValues(DocumentID, Version, VariableID, Value) SELECT DocumentID, "
                    L"?, VariableID, Value FROM VariableValues WHERE DocumentID = ? AND Version = ?",
                    {version, documentId, f.mlLatestVersion});
    m_db->mlExecute(L"UPDATE Documents SET LatestVersion = ? WHERE DocumentID = ?", {version, documentId});
    m_db->mlExecute(L"DELETE FROM Locks WHERE DocumentID = ?", {documentId});
    // The local file is now exactly the new version, so the record moves up without a copy.
    m_db->mlExecute(L"INSERT OR REPLACE INTO LocalCopies(ViewID, DocumentID, FolderID, Version) VALUES(?, ?, ?, ?)",
                    {ViewID(), documentId, f.mlLockFolderID, version});
    // Ends the process without running destructors or the commit, so the archive file is written
    // while the database changes are never committed.
    if (crash)
        TerminateProcess(GetCurrentProcess(), 3);
    tx.mvCommit();
    // Only after the commit: with the lock gone the local file must be checked out again before
    // editing, while after a failure it has to stay writable.
    DWORD a = GetFileAttributesW(f.msLockPath.c_str());
    if (a != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(f.msLockPath.c_str(), a | FILE_ATTRIBUTE_READONLY);
    return version;
}

// Gives up the lock and puts the archived content back over the local file, so changes made since
// the check-out are lost. Only the user and computer that hold the lock may do this.
void KvdStore::mvUndoCheckOut(int64_t documentId)
{
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    KvdTransaction tx(*m_db);
    KvdFileInfo f = RequireFile(documentId);
    if (!f.mbLocked)
        Fail(KVD_E_NOTLOCKED, L"The file '" + f.msName + L"' is not checked out.");
    if (!mbIsMine(f))
        Fail(KVD_E_LOCKEDBYOTHER, L"The file '" + f.msName + L"' is checked out by another user or on another computer.");
    m_db->mlExecute(L"DELETE FROM Locks WHERE DocumentID = ?", {documentId});
    // The local file goes back to the version the local view had.
    auto v = m_db->mvScalar(L"SELECT Version FROM LocalCopies WHERE ViewID = ? AND DocumentID = ? AND FolderID = ?",
                            {ViewID(), documentId, f.mlLockFolderID});
    // mvLock records the version it fetched, so this normally finds the one the work started from.
    // Without a record the latest version is used.
    int64_t wanted = std::holds_alternative<std::monostate>(v) ? f.mlLatestVersion : giKvdInt(v);
    auto versions = mvGetVersions(documentId);
    auto it = std::find_if(versions.begin(), versions.end(), [&](const auto& x) { return x.mlVersion == wanted; });
    // Copies to the path stored with the lock and makes the file read-only again. If the version
    // no longer exists, the local file is left as it is and only the lock goes.
    if (it != versions.end())
        FetchVersion(documentId, *it, f.mlLockFolderID, f.msLockPath, false);
    tx.mvCommit();
}

// Reports the expected refusals as return codes instead of exceptions, unlike mvLock. The file
// need not be checked out; only somebody else's check-out, or the user's own on another computer,
// stands in the way.
HRESULT KvdStore::mhIncreaseRevision(int64_t documentId, const std::wstring& comment)
{
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    // Asked before the transaction starts, so the use of the fault is committed separately and
    // remains even though the method returns at once.
    HRESULT fault = mhConsumeFault(documentId, L"IncreaseRevision");
    if (FAILED(fault))
        return fault;
    KvdTransaction tx(*m_db);
    auto f = moGetFile(documentId);
    if (!f)
        return KVD_E_OBJECTNOTFOUND;
    if (f->mbLocked && !mbIsMine(*f))
        return KVD_E_LOCKEDBYOTHER;
    std::wstring next = gsKvdNextRevision(f->msRevision);
    m_db->mlExecute(L"UPDATE Documents SET Revision = ? WHERE DocumentID = ?", {next, documentId});
    // The tag ties the new revision to the version that is latest now; mvUpdateRevisionTag can
    // move it later.
    m_db->mlExecute(L"INSERT OR REPLACE INTO RevisionTags(DocumentID, Tag, Version, Comment, Created) VALUES(?, ?, ?, ?, ?)",
                    {documentId, next, f->mlLatestVersion, comment, Now()});
    tx.mvCommit();
    return S_OK;
}

// Finds references that lag behind: the latest version of a given file points to an older version
// than the referenced document now has. Only the first number of each pair is used, and 0 is
// skipped. A file given twice is reported twice.
std::vector<KvdNonLatestInfo> KvdStore::mvCheckReferences(const std::vector<std::pair<int64_t, int64_t>>& files)
{
    std::vector<int64_t> ids;
    for (const auto& file : files)
        if (file.first != 0)
            ids.push_back(file.first);
    std::vector<KvdNonLatestInfo> out;
    if (ids.empty())
        return out;
    // Every file at once, in the order given, each file's findings by referenced document.
    const KvdValue list[] = {gsSqlIdList(ids)};
    Lock lock(*this);
    m_db->mvForEachRow(
        L"SELECT d.DocumentID, x.RefDocumentID, x.RefVersion, rd.LatestVersion, pf.Path || d.Name, rf.Path || "
        L"rd.Name FROM json_each(?) j JOIN Documents d ON d.DocumentID = j.value JOIN XRefs x ON x.DocumentID = "
        L"d.DocumentID AND x.Version = d.LatestVersion JOIN Documents rd ON rd.DocumentID = x.RefDocumentID JOIN "
        L"Folders pf ON pf.FolderID = d.FolderID JOIN Folders rf ON rf.FolderID = x.RefFolderID WHERE x.RefVersion < "
        L"rd.LatestVersion ORDER BY j.key, x.RefDocumentID",
        list, [&](KvdRow& r) {
            // The two paths come before the two version numbers in the result, while the query
            // selects them last, hence the jump in the indexes.
            out.push_back({giKvdInt(r[0]), giKvdInt(r[1]), TakeText(r[4]), TakeText(r[5]), giKvdInt(r[2]),
                           giKvdInt(r[3])});
        });
    return out;
}

// Moves the tag of the current revision to the latest version, for a file that was checked in
// again without a new revision. A file without a revision is left alone, and nothing is added if
// the tag does not exist.
void KvdStore::mvUpdateRevisionTag(int64_t documentId)
{
    ChangeNote note(*this, documentId);
    Lock lock(*this);
    KvdFileInfo f = RequireFile(documentId);
    if (f.msRevision.empty())
        return;
    m_db->mlExecute(L"UPDATE RevisionTags SET Version = ? WHERE DocumentID = ? AND Tag = ?",
                    {f.mlLatestVersion, documentId, f.msRevision});
}

// Deletes a local file and its LocalCopies record, but leaves a file that is checked out here at
// this very path. A path whose folder is not in the vault is refused, so this cannot delete files
// elsewhere on the disk.
void KvdStore::mvClearLocalPath(const std::wstring& localPath)
{
    Lock lock(*this);
    std::wstring full = FullPath(localPath);
    size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return;
    auto folder = moGetFolderFromLocalPath(full.substr(0, slash));
    if (!folder)
        Fail(KVD_E_FOLDERNOTFOUND, L"'" + localPath + L"' is not in the local view of the vault.");
    auto rows = m_db->mvQuery(L"SELECT d.DocumentID FROM DocumentsInFolders df JOIN Documents d ON d.DocumentID = "
                              L"df.DocumentID WHERE df.FolderID = ? AND d.Name = ? COLLATE NOCASE",
                              {folder->mlID, full.substr(slash + 1)});
    // A file the vault does not know has no lock or record to look after; it goes straight on to
    // the deletion.
    if (!rows.empty()) {
        auto f = moGetFile(giKvdInt(rows[0][0]));
        // The path is compared too, because the same document may lie in several folders and only
        // the copy that is checked out holds the work.
        if (f && mbIsMine(*f) && SameText(FullPath(f->msLockPath), full))
            return;  // checked out here: the local file is the work
        m_db->mlExecute(L"DELETE FROM LocalCopies WHERE ViewID = ? AND DocumentID = ? AND FolderID = ?",
                        {ViewID(), giKvdInt(rows[0][0]), folder->mlID});
    }
    DeleteLocal(full);
}

// Empties the view of a folder, with its subfolders if recursive, but goes only by the records in
// LocalCopies. Files the vault did not put there are not touched, and neither is the copy that is
// checked out here.
void KvdStore::mvClearLocalFolder(int64_t folderId, bool recursive)
{
    Lock lock(*this);
    auto folder = moGetFolder(folderId);
    if (!folder)
        Fail(KVD_E_FOLDERNOTFOUND);
    std::wstring sql = L"SELECT lc.DocumentID, lc.FolderID, f.Path, d.Name, l.UserID, l.Computer, l.LocalPath FROM "
                       L"LocalCopies lc JOIN Folders f ON f.FolderID = lc.FolderID JOIN Documents d ON d.DocumentID = "
                       L"lc.DocumentID LEFT JOIN Locks l ON l.DocumentID = lc.DocumentID WHERE lc.ViewID = ? AND ";
    // Subfolders are found by comparing the beginning of the path. The closing backslash keeps
    // '\Parts\' from including '\Parts2\', and unlike LIKE, substr gives '%' and '_' in folder
    // names no special meaning.
    std::vector<KvdRow> rows =
        recursive ? m_db->mvQuery(sql + L"lower(substr(f.Path, 1, length(?))) = lower(?)", {ViewID(), folder->msPath, folder->msPath})
                  : m_db->mvQuery(sql + L"lc.FolderID = ?", {ViewID(), folderId});
    KvdTransaction tx(*m_db);
    for (const auto& r : rows) {
        KvdFolderInfo fi{giKvdInt(r[1]), 0, L"", gsKvdText(r[2])};
        std::wstring path = msFolderLocalPath(fi) + L"\\" + gsKvdText(r[3]);
        bool mine = !std::holds_alternative<std::monostate>(r[4]) && giKvdInt(r[4]) == m_userId &&
                    SameText(gsKvdText(r[5]), m_computer) && SameText(FullPath(gsKvdText(r[6])), FullPath(path));
        if (mine)
            continue;
        // The disk is not part of the transaction, so a rollback does not bring files back. A
        // record left without its file is still read as no local copy, since mlGetLocalVersion
        // checks the disk.
        DeleteLocal(path);
        m_db->mlExecute(L"DELETE FROM LocalCopies WHERE ViewID = ? AND DocumentID = ? AND FolderID = ?",
                        {ViewID(), giKvdInt(r[0]), giKvdInt(r[1])});
    }
    tx.mvCommit();
}

// Sets all the comments or none: the first version that does not exist throws before the commit.
void KvdStore::mvSetVersionComments(const std::vector<std::tuple<int64_t, int64_t, std::wstring>>& comments)
{
    Lock lock(*this);
    KvdTransaction tx(*m_db);
    for (const auto& [doc, version, text] : comments) {
        // An update that changes no row is how a missing document or version shows up.
        if (m_db->mlExecute(L"UPDATE Versions SET Comment = ? WHERE DocumentID = ? AND Version = ?", {text, doc, version}) == 0)
            Fail(KVD_E_VERSIONNOTFOUND, L"Version " + std::to_wstring(version) + L" of the file with id " +
                                            std::to_wstring(doc) + L" does not exist.");
    }
    tx.mvCommit();
    // Noted only after the commit, so nobody is told of comments that were rolled back.
    for (const auto& comment : comments)
        mvNoteChanged(std::get<0>(comment));
}

// Exchanges the content of an existing version without making a new one. The new file is archived
// under a new name, the row is switched over, and only then is the old file deleted, so the row
// names a complete file at every moment.
void KvdStore::mvReplaceVersion(int64_t documentId, int64_t version, const std::wstring& localPath,
                                ReplaceVersionCallback* callback)
{
    ChangeNote note(*this, documentId);
    // Held through a pointer so that it can be released before the closing callbacks instead of at
    // the end of the method.
    auto lock = std::make_unique<Lock>(*this);
    KvdFileInfo f = RequireFile(documentId);
    auto versions = mvGetVersions(documentId);
    auto it = std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.mlVersion == version; });
    if (it == versions.end())
        Fail(KVD_E_VERSIONNOTFOUND, L"Version " + std::to_wstring(version) + L" of '" + f.msName + L"' does not exist.");
    // Only the user is compared, not the computer as in mbIsMine, so the user's own check-out
    // elsewhere does not prevent the replacement.
    if (f.mbLocked && f.mlLockUserID != m_userId)
        Fail(KVD_E_LOCKEDBYOTHER);
    // Any answer other than 0 cancels, and at this point nothing has been written. The callback
    // runs while the lock is held.
    if (callback && callback->mlOnStart(static_cast<long>(documentId), static_cast<long>(version)) != 0)
        Fail(E_ABORT, L"The replace was cancelled.");
    int64_t size = 0;
    std::wstring release = it->msLastSavedWith;
    ReadNewVersionData(documentId, localPath, size, release, nullptr);
    // Counts the replacements of this version. A count of 0 becomes 1, so the first replacement's
    // file name ends in '_r1' before the extension.
    int64_t replaced = giKvdInt(m_db->mvScalar(L"SELECT Replaced FROM Versions WHERE DocumentID = ? AND Version = ?",
                                               {documentId, version})) + 1;
    std::wstring archive = gsKvdArchiveName(documentId, version, f.msName, replaced);
    if (!gbKvdCopyFile(localPath, ArchivePath(archive), false))
        Fail(KVD_E_REPLACEFAILED, L"Cannot write the archive file of '" + f.msName + L"': " +
                                      gsKvdErrorText(HRESULT_FROM_WIN32(GetLastError())));
    {
        // The inner block ends the transaction before the old archive file is removed; until the
        // commit the row still refers to that file.
        KvdTransaction tx(*m_db);
        m_db->mlExecute(L"UPDATE Versions SET ArchiveFile = ?, Size = ?, LastSavedWith = ?, Replaced = ? WHERE "
                        L"DocumentID = ? AND Version = ?",
                        {archive, size, release, replaced, documentId, version});
        tx.mvCommit();
    }
    DeleteLocal(ArchivePath(it->msArchiveFile));
    // Pending text belongs to the old content. If it stayed, EnsureArchive could write it out
    // under the new name should the new file ever be missing.
    m_db->mlExecute(L"DELETE FROM ArchivePending WHERE DocumentID = ? AND Version = ?", {documentId, version});
    // Released first, so that a slow callback does not keep other threads waiting for the store.
    lock.reset();
    // Noted before the callbacks, so that a callback which asks mbChangedSince already sees the
    // change.
    mvNoteChanged(documentId);
    if (callback) {
        callback->mlOnProgress(static_cast<long>(documentId), 100);
        callback->mlOnReplaced(static_cast<long>(documentId), static_cast<long>(version));
    }
}

// Lists parents outside the selection whose latest version references a selected file. With 5 and
// 7 selected, a parent 9 that uses both gives two entries, while 7 as a parent of 5 gives none.
std::vector<KvdBrokenInfo> KvdStore::mvBrokenParents(const std::vector<int64_t>& ids)
{
    Lock lock(*this);
    std::set<int64_t> selected(ids.begin(), ids.end());
    std::set<std::pair<int64_t, int64_t>> seen;
    std::vector<KvdBrokenInfo> out;
    for (int64_t id : ids) {
        for (const auto& r : m_db->mvQuery(
                 L"SELECT x.DocumentID, d.FolderID, pf.Path || d.Name, x.RefVersion, rf.Path || rd.Name FROM XRefs x "
                 L"JOIN Documents d ON d.DocumentID = x.DocumentID AND x.Version = d.LatestVersion JOIN Folders pf ON "
                 L"pf.FolderID = d.FolderID JOIN Documents rd ON rd.DocumentID = x.RefDocumentID JOIN Folders rf ON "
                 L"rf.FolderID = x.RefFolderID WHERE x.RefDocumentID = ? AND d.Deleted = 0 ORDER BY x.DocumentID",
                 {id})) {
            int64_t parent = giKvdInt(r[0]);
            // Pairs of parent and file are remembered, so a file used from several folders or
            // given twice is reported once for each parent.
            if (selected.count(parent) || !seen.insert({parent, id}).second)
                continue;
            out.push_back({parent, giKvdInt(r[1]), gsKvdText(r[2]), id, giKvdInt(r[3]), gsKvdText(r[4])});
        }
    }
    return out;
}

// Returns the id of the named dictionary, or 0 when it does not exist and is not to be created.
int64_t KvdStore::mlOpenDictionary(const std::wstring& name, bool create)
{
    Lock lock(*this);
    auto id = m_db->mvScalar(L"SELECT DictionaryID FROM Dictionaries WHERE Name = ?", {name});
    if (!std::holds_alternative<std::monostate>(id))
        return giKvdInt(id);
    if (!create)
        return 0;
    // Another connection may add the same name between the look-up and this insert. IGNORE then
    // skips the conflicting row, and reading the id back finds the row that is there.
    m_db->mlExecute(L"INSERT OR IGNORE INTO Dictionaries(Name) VALUES(?)", {name});
    return giKvdInt(m_db->mvScalar(L"SELECT DictionaryID FROM Dictionaries WHERE Name = ?", {name}));
}

// Empty when the key is absent, which callers can thus tell from a key stored with an empty text.
std::optional<std::wstring> KvdStore::moGetDictionaryValue(int64_t dictionaryId, const std::wstring& key)
{
    Lock lock(*this);
    auto rows = m_db->mvQuery(L"SELECT Value FROM DictionaryValues WHERE DictionaryID = ? AND Key = ?", {dictionaryId, key});
    if (rows.empty())
        return std::nullopt;
    return gsKvdText(rows[0][0]);
}

void KvdStore::mvSetDictionaryValue(int64_t dictionaryId, const std::wstring& key, const std::wstring& value)
{
    Lock lock(*this);
    m_db->mlExecute(L"INSERT OR REPLACE INTO DictionaryValues(DictionaryID, Key, Value) VALUES(?, ?, ?)",
                    {dictionaryId, key, value});
}

void KvdStore::mvRemoveDictionaryValue(int64_t dictionaryId, const std::wstring& key)
{
    Lock lock(*this);
    m_db->mlExecute(L"DELETE FROM DictionaryValues WHERE DictionaryID = ? AND Key = ?", {dictionaryId, key});
}

std::vector<KvdUserInfo> KvdStore::mvGetUsers()
{
    Lock lock(*this);
    std::vector<KvdUserInfo> out;
    for (const auto& r : m_db->mvQuery(L"SELECT UserID, Login, FullName FROM Users ORDER BY UserID"))
        out.push_back({giKvdInt(r[0]), gsKvdText(r[1]), gsKvdText(r[2])});
    return out;
}

std::optional<KvdUserInfo> KvdStore::moGetUser(int64_t id)
{
    return Read([&](KvdDatabase& db) -> std::optional<KvdUserInfo> {
        auto rows = db.mvQuery(L"SELECT UserID, Login, FullName FROM Users WHERE UserID = ?", {id});
        if (rows.empty())
            return std::nullopt;
        return KvdUserInfo{giKvdInt(rows[0][0]), gsKvdText(rows[0][1]), gsKvdText(rows[0][2])};
    });
}

// Runs any query that selects an id first and a name second; the order of the result is the
// query's own.
std::vector<std::pair<int64_t, std::wstring>> KvdStore::IdNames(const std::wstring& sql, const std::vector<KvdValue>& params)
{
    Lock lock(*this);
    std::vector<std::pair<int64_t, std::wstring>> out;
    for (const auto& r : m_db->mvQuery(sql, params))
        out.emplace_back(giKvdInt(r[0]), gsKvdText(r[1]));
    return out;
}

std::vector<std::pair<int64_t, std::wstring>> KvdStore::mvGetVariables()
{
    return IdNames(L"SELECT VariableID, Name FROM Variables ORDER BY VariableID");
}

std::wstring KvdStore::msGetVariableValue(int64_t documentId, int64_t version, int64_t variableId)
{
    Lock lock(*this);
    // Zero or a negative version means the latest, and only then does an unknown document raise an
    // error.
    if (version <= 0)
        version = RequireFile(documentId).mlLatestVersion;
    return gsKvdText(m_db->mvScalar(L"SELECT Value FROM VariableValues WHERE DocumentID = ? AND Version = ? AND VariableID = ?",
                                    {documentId, version, variableId}));
}

std::vector<std::pair<int64_t, std::wstring>> KvdStore::mvGetWorkflows()
{
    return IdNames(L"SELECT WorkflowID, Name FROM Workflows ORDER BY WorkflowID");
}

// In the order of the workflow; states with the same position are ordered by id, which keeps the
// list stable.
std::vector<std::pair<int64_t, std::wstring>> KvdStore::mvGetStates(int64_t workflowId)
{
    return IdNames(L"SELECT StateID, Name FROM WorkflowStates WHERE WorkflowID = ? ORDER BY Position, StateID",
                   {workflowId});
}

// The database narrows the search to a folder, with its subfolders if asked, and the other
// criteria are tested here row by row; all of them must hold. A document that lies in several of
// the folders gives one hit for each.
std::vector<KvdSearchHit> KvdStore::mvSearch(const KvdSearchCriteria& c)
{
    Lock lock(*this);
    std::vector<KvdSearchHit> out;
    if (!c.mbFindFiles)
        return out;
    auto start = moGetFolder(c.mlStartFolderID);
    if (!start)
        Fail(KVD_E_FOLDERNOTFOUND);
    // COALESCE gives -1 to documents without a state and size 0 when the latest version has no
    // row. The last column is null exactly when the file is not locked.
    std::wstring sql = L"SELECT d.DocumentID, f.FolderID, f.Path, d.Name, d.LatestVersion, COALESCE(v.Size, 0), "
                       L"COALESCE(d.StateID, -1), l.DocumentID FROM DocumentsInFolders df JOIN Documents d ON "
                       L"d.DocumentID = df.DocumentID JOIN Folders f ON f.FolderID = df.FolderID LEFT JOIN Versions v ON "
                       L"v.DocumentID = d.DocumentID AND v.Version = d.LatestVersion LEFT JOIN Locks l ON l.DocumentID = "
                       L"d.DocumentID WHERE d.Deleted = 0 AND ";
    std::vector<KvdRow> rows =
        c.mbRecursive ? m_db->mvQuery(sql + L"lower(substr(f.Path, 1, length(?))) = lower(?) ORDER BY f.Path, d.Name",
                                      {start->msPath, start->msPath})
                      : m_db->mvQuery(sql + L"f.FolderID = ? ORDER BY d.Name", {start->mlID});
    std::vector<std::map<int64_t, std::wstring>> variables;
    // Loads one map per variable criterion, from document to its value in the latest version, so
    // that no query is needed per row. The maps stay in step with c.mvVariables by index.
    for (const auto& [id, value] : c.mvVariables) {
        std::map<int64_t, std::wstring> values;
        for (const auto& r : m_db->mvQuery(L"SELECT vv.DocumentID, vv.Value FROM VariableValues vv JOIN Documents d ON "
                                           L"d.DocumentID = vv.DocumentID AND vv.Version = d.LatestVersion WHERE "
                                           L"vv.VariableID = ?",
                                           {id}))
            values[giKvdInt(r[0])] = gsKvdText(r[1]);
        variables.push_back(std::move(values));
    }
    for (const auto& r : rows) {
        bool locked = !std::holds_alternative<std::monostate>(r[7]);
        // Locked and unlocked files are asked for separately; with both flags off nothing is
        // found.
        if ((locked && !c.mbFindLocked) || (!locked && !c.mbFindUnlocked))
            continue;
        // A wanted state of -1 means any state.
        if (c.mlStateID != -1 && giKvdInt(r[6]) != c.mlStateID)
            continue;
        std::wstring name = gsKvdText(r[3]);
        if (!gbKvdMatch(name, c.msPattern))
            continue;
        int64_t doc = giKvdInt(r[0]);
        bool ok = true;
        for (size_t i = 0; i < variables.size() && ok; ++i) {
            auto it = variables[i].find(doc);
            // A document must have a stored value for the variable even if the pattern is empty;
            // an empty pattern then accepts whatever that value is.
            ok = it != variables[i].end() && gbKvdMatch(it->second, c.mvVariables[i].second.empty() ? L"*" : c.mvVariables[i].second);
        }
        if (!ok)
            continue;
        KvdFolderInfo fi{giKvdInt(r[1]), 0, L"", gsKvdText(r[2])};
        out.push_back({doc, fi.mlID, giKvdInt(r[4]), giKvdInt(r[5]), msFolderLocalPath(fi) + L"\\" + name, name});
    }
    return out;
}

// Resolves many items with one query. Folder 0 means the home folder, and a version of 0 or less
// the latest one. Hits come in the order of the items, but items that are deleted or do not exist
// are left out, so the result can be shorter than the input.
std::vector<KvdSearchHit> KvdStore::mvLookup(const std::vector<std::tuple<int64_t, int64_t, int64_t>>& items)
{
    std::vector<KvdSearchHit> out;
    if (items.empty())
        return out;
    // The wanted items as one JSON array of [document, folder, version], bound as one parameter.
    std::wstring list = L"[";
    for (const auto& [doc, folder, version] : items) {
        // Only the opening bracket is there before the first item, so later items get a comma in
        // front: (12, 0, 0) and (7, 3, 2) give '[[12,0,0],[7,3,2]]'.
        if (list.size() > 1)
            list += L',';
        list += L'[' + std::to_wstring(doc) + L',' + std::to_wstring(folder) + L',' + std::to_wstring(version) + L']';
    }
    list += L']';
    std::vector<KvdRow> rows = Read([&](KvdDatabase& db) {
        return db.mvQuery(
            L"SELECT d.DocumentID, f.FolderID, f.Path, d.Name, v.Version, v.Size FROM json_each(?) r JOIN Documents d "
            L"ON d.DocumentID = json_extract(r.value, '$[0]') AND d.Deleted = 0 JOIN DocumentsInFolders df ON "
            L"df.DocumentID = d.DocumentID AND df.FolderID = CASE WHEN json_extract(r.value, '$[1]') <> 0 THEN "
            L"json_extract(r.value, '$[1]') ELSE d.FolderID END JOIN Folders f ON f.FolderID = df.FolderID JOIN Versions "
            L"v ON v.DocumentID = d.DocumentID AND v.Version = CASE WHEN json_extract(r.value, '$[2]') > 0 THEN "
            L"json_extract(r.value, '$[2]') ELSE d.LatestVersion END ORDER BY r.key",
            {list});
    });
    out.reserve(rows.size());
    for (const auto& r : rows) {
        std::wstring name = gsKvdText(r[3]);
        out.push_back({giKvdInt(r[0]), giKvdInt(r[1]), giKvdInt(r[4]), giKvdInt(r[5]),
                       msFolderLocalPath(gsKvdText(r[2])) + L"\\" + name, name});
    }
    return out;
}

// Tells whether the document has changed since the count in seen. On false, seen moves up to the
// current count; on true it stays, and the caller has to take over a new count itself or it gets
// true again. With seen 5 and the count at 7, a document changed at 6 gives true, and one last
// changed at 4 gives false and sets seen to 7.
bool KvdStore::mbChangedSince(int64_t documentId, uint64_t& seen)
{
    // The usual case of no change at all is answered without taking the mutex.
    if (mlChangeCount() == seen)
        return false;
    std::lock_guard<std::mutex> lock(m_changeMutex);
    auto it = m_changedAt.find(documentId);
    if (it != m_changedAt.end() && it->second > seen)
        return true;
    // The relaxed order is enough here, because the counter is only advanced under the mutex held
    // at this point.
    seen = m_changes.load(std::memory_order_relaxed);
    return false;
}

// Gives the change the next number. The document's entry is written before the counter is
// published, so a reader that sees the new count finds the entry once it has the mutex.
void KvdStore::mvNoteChanged(int64_t documentId)
{
    std::lock_guard<std::mutex> lock(m_changeMutex);
    uint64_t now = m_changes.load(std::memory_order_relaxed) + 1;
    m_changedAt[documentId] = now;
    m_changes.store(now, std::memory_order_release);
}

// Answers for the operation as a whole, whichever document the fault is set for, and uses nothing
// up.
bool KvdStore::mbHasFaults(const wchar_t* operation)
{
    Lock lock(*this);
    return !m_db->mvQuery(L"SELECT 1 FROM Faults WHERE Operation = ? LIMIT 1", {std::wstring(operation)}).empty();
}

// Returns the code of a fault set for the operation and counts one use, or S_OK if there is none.
// With 2 remaining, two calls return the code and the third returns S_OK.
HRESULT KvdStore::mhConsumeFault(int64_t documentId, const wchar_t* operation)
{
    Lock lock(*this);
    // Descending order puts a fault for this document ahead of one for document 0, which applies
    // to all of them.
    const wchar_t* find = L"SELECT DocumentID, HResult, Remaining FROM Faults WHERE Operation = ? AND (DocumentID = ? OR "
                          L"DocumentID = 0) ORDER BY DocumentID DESC LIMIT 1";
    // A first look without a transaction, so that the normal case of no fault costs a single read.
    if (m_db->mvQuery(find, {std::wstring(operation), documentId}).empty())
        return S_OK;
    // Inside a caller's transaction the count becomes part of it and is undone with it; otherwise
    // a transaction is opened here just for this step.
    std::unique_ptr<KvdTransaction> tx;
    if (!m_db->mbInTransaction())
        tx = std::make_unique<KvdTransaction>(*m_db);
    // Asked again inside the transaction, because another process may have used up the last fault
    // since the first look.
    auto rows = m_db->mvQuery(find, {std::wstring(operation), documentId});
    if (rows.empty())
        return S_OK;
    int64_t doc = giKvdInt(rows[0][0]), remaining = giKvdInt(rows[0][2]);
    HRESULT hr = static_cast<HRESULT>(giKvdInt(rows[0][1]));
    // The last use removes the row. A negative count falls through both branches, so that fault
    // stays in force.
    if (remaining == 1)
        m_db->mlExecute(L"DELETE FROM Faults WHERE DocumentID = ? AND Operation = ?", {doc, std::wstring(operation)});
    else if (remaining > 1)
        m_db->mlExecute(L"UPDATE Faults SET Remaining = Remaining - 1 WHERE DocumentID = ? AND Operation = ?",
                        {doc, std::wstring(operation)});
    if (tx)
        tx->mvCommit();
    return hr;
}

// Adds an entry with the time, process, computer and login of this store. A database error is
// swallowed, so callers need not guard the call. Written while a transaction is open on m_db, the
// entry is rolled back with it.
void KvdStore::mvJournal(const wchar_t* operation, int64_t documentId, int64_t folderId, int64_t version, HRESULT hr,
                         const std::wstring& detail)
{
    Lock lock(*this);
    try {
        // The HRESULT is widened with its sign, and gvKvdReadJournal narrows it back to the same
        // value.
        m_db->mlExecute(L"INSERT INTO Journal(Time, ProcessID, Computer, Login, Operation, DocumentID, FolderID, Version, "
                        L"HResult, Detail) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {Now(), int64_t{GetCurrentProcessId()}, m_computer, m_login, std::wstring(operation), documentId,
                         folderId, version, int64_t{hr}, detail});
    } catch (const KvdDbError&) {
        // The journal never fails an operation.
    }
}
