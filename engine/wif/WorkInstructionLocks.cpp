// Names, lock files, listing, upgrade identifier and the remembered file.
#include "WorkInstructionFile.h"
#include "WifSeams.h"
#include "WifMessage.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "Station.h"
#include "UniqueHandle.h"
#include "Lexara.h"
#include <cwctype>
#include <mutex>
#include <set>
#include "util/TranslatedFormat.h"

namespace {

// Locks a work instruction file through a companion file in the same folder: mbLock creates it and
// writes the computer name into it, and mbUnlock and mbIsLockedHere read the name back to decide
// whether the lock belongs to this station. Every path to a lock file comes from
// msGetLockFilePath, and miListFiles skips names with the same prefix. FailedLocks carries state
// from an mbLock that could not finish to a later mbUnlock. The names built by mbMakeUniqueNames
// are the ones msGetUpgradeId takes apart, so their formats must change together.
const wchar_t kExtension[] = L".wrkins";
const wchar_t kLockPrefix[] = L"~&";
const int kMaxNameAttempts = 200;

std::wstring WithoutTrailingBackslashes(std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

std::wstring TempFolder()
{
    wchar_t buf[MAX_PATH + 1] = {};
    // For a buffer that is too small GetTempPathW returns the needed size instead of the length,
    // so any n above MAX_PATH gives an empty folder. The path it returns ends in a backslash,
    // which is cut because mbMakeUniqueNames adds its own.
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    return WithoutTrailingBackslashes(std::wstring(buf, n <= MAX_PATH ? n : 0));
}

std::wstring FileNamePart(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Reads the whole lock file as UTF-16 characters; what was read before an error.
std::wstring ReadLockFile(const std::wstring& lockPath)
{
    // Without FILE_SHARE_WRITE the open fails while mbLock still holds its write handle, and the
    // owner then reads as empty. FILE_SHARE_DELETE lets the lock file be deleted during the read.
    UniqueFileHandle file(::CreateFileW(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::wstring();
    std::string bytes;
    char buf[256];
    DWORD got = 0;
    // A lock file holds one short name; more than a few hundred bytes is not one.
    while (bytes.size() < 4096 && ::ReadFile(file.Get(), buf, sizeof buf, &got, nullptr) && got > 0)
        bytes.append(buf, got);
    // An odd last byte is dropped: 7 bytes give 3 characters.
    std::wstring text(bytes.size() / 2, L'\0');
    if (!text.empty())
        memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

// The lock files this process created but could not write its owner into
// and could not remove again: it may remove them later, whoever else may not.
class FailedLockSet {
public:
    void Add(const std::wstring& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paths.insert(Key(path));
    }
    bool Has(const std::wstring& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths.count(Key(path)) != 0;
    }
    void Remove(const std::wstring& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paths.erase(Key(path));
    }

private:
    // Upper case makes two spellings of one path the same entry, as Windows file names ignore
    // case. Relative and full paths to one file stay different entries.
    static std::wstring Key(std::wstring path)
    {
        if (!path.empty())
            ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
        return path;
    }
    std::mutex m_lock;
    std::set<std::wstring> m_paths;
};

FailedLockSet& FailedLocks()
{
    // The set lives as long as the process; after a restart such a lock file is no longer known as
    // ours.
    static FailedLockSet set;
    return set;
}

void ShowLockError(const std::wstring& path, DWORD error)
{
    giWifMessageBox(gsFormat(gsTranslatedFormat(30, L"Couldn't lock work instruction file '%s'.\nCause: %s").c_str(),
                             path.c_str(), gsGetSystemErrorText(error).c_str()),
                    MB_OK | MB_ICONERROR);
}

std::wstring WithoutTrailingZeros(std::wstring text)
{
    // mbLock stores the name with its closing zero. Stripping zeros also makes a file of nothing
    // but zeros count as having no owner.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

}  // namespace

std::wstring WorkInstructionFile::msGetComputerName()
{
    return gsGetComputerName();
}

bool WorkInstructionFile::mbIsValidComputerName(const std::wstring& name)
{
    return gbIsComputerName(name);
}

// Looks for a stamp under which none of the count names exists yet; one clash drops the whole set,
// so all batches share one stamp. Stamp 0x1A with count 2 gives "Upgrade 1A Batch 1.wrkins" and
// "Upgrade 1A Batch 2.wrkins". No file is created here. After 200 clashing stamps the result is
// false and names holds leftovers of the last attempt.
bool WorkInstructionFile::mbMakeUniqueNames(const std::wstring& folder, std::uint32_t count, bool divided,
                                            std::vector<std::wstring>& names)
{
    // The folder argument matters only for divided files; others go to the temp folder.
    const std::wstring base = divided ? WithoutTrailingBackslashes(folder) : TempFolder();
    std::int64_t stamp = giWifNow();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt, ++stamp) {
        names.clear();
        if (count == 0)
            return true;
        bool clash = false;
        for (std::uint32_t n = 1; n <= count && !clash; ++n) {
            names.push_back(gsFormat(L"%s\\Upgrade %I64X Batch %d%s", base.c_str(), stamp, static_cast<int>(n), kExtension));
            clash = gbFileExists(names.back());
        }
        if (!clash)
            return true;
    }
    return false;
}

std::wstring WorkInstructionFile::msGetLockFilePath(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return kLockPrefix + path;
    // "C:\Jobs\a.wrkins" becomes "C:\Jobs\~&a.wrkins".
    return path.substr(0, slash + 1) + kLockPrefix + path.substr(slash + 1);
}

bool WorkInstructionFile::mbIsLocked(const std::wstring& path)
{
    // Existence alone counts, so a lock file with an empty or unreadable owner still locks, and so
    // does this station's own.
    return ::GetFileAttributesW(msGetLockFilePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WorkInstructionFile::mbLock(const std::wstring& path)
{
    // CREATE_NEW tests and creates in one step, so of two stations locking at once only one
    // succeeds.
    UniqueFileHandle file(::CreateFileW(msGetLockFilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            giWifMessageBox(TSS_internal(29, L"TS", nullptr,
                                         L"Work instruction file is locked by other user. Select another work "
                                         L"instruction file before continuing."),
                            MB_OK);
        } else {
            ShowLockError(path, error);
        }
        return false;
    }
    // A lock file without its owner would block every station, its own too:
    // a lock whose owner cannot be written is not taken.
    const std::wstring name = msGetComputerName();
    // Bytes including the closing zero: "PC01" takes 5 characters, 10 bytes.
    const DWORD size = static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
    DWORD written = 0;
    const bool wrote = gbWriteWifLock(file.Get(), name.c_str(), size, &written);
    DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();  // a short write: no room
    if (wrote && written == size && !name.empty())
        return true;
    // From here on the lock has failed; error only selects the cause shown to the user.
    if (name.empty())
        error = ERROR_INVALID_COMPUTERNAME;
    else if (error == ERROR_SUCCESS)
        error = ERROR_WRITE_FAULT;
    // The handle was opened without FILE_SHARE_DELETE, so DeleteFileW would fail while it is open.
    file.Reset();
    const std::wstring lockPath = msGetLockFilePath(path);
    if (!::DeleteFileW(lockPath.c_str()))
        FailedLocks().Add(lockPath);
    ShowLockError(path, error);
    return false;
}

bool WorkInstructionFile::mbUnlock(const std::wstring& path)
{
    const std::wstring lockPath = msGetLockFilePath(path);
    // No lock file means nothing to release, which counts as success.
    if (::GetFileAttributesW(lockPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    // Only the station that holds the lock may remove it, and the station
    // that made a lock file but could not write its owner into it.
    const std::wstring owner = WithoutTrailingZeros(ReadLockFile(lockPath));
    const bool own = !owner.empty() &&
                     ::CompareStringOrdinal(owner.c_str(), -1, msGetComputerName().c_str(), -1, TRUE) == CSTR_EQUAL;
    // A remembered path is not enough by itself: if the file now names a valid computer, another
    // station may have locked it since, and it stays. This refusal shows no message, unlike a
    // failed delete.
    if (!own && !(FailedLocks().Has(lockPath) && !mbIsValidComputerName(owner)))
        return false;
    if (!::DeleteFileW(lockPath.c_str())) {
        DWORD error = ::GetLastError();
        // The file vanished after the check above; the goal is reached all the same.
        if (error == ERROR_FILE_NOT_FOUND) {
            FailedLocks().Remove(lockPath);
            return true;
        }
        giWifMessageBox(gsFormat(gsTranslatedFormat(41, L"Couldn't unlock work instruction file '%s'.\nCause: %s").c_str(),
                                 path.c_str(), gsGetSystemErrorText(error).c_str()),
                        MB_OK | MB_ICONERROR);
        return false;
    }
    // A stale entry would let a later, unrelated lock file at this path pass as ours.
    FailedLocks().Remove(lockPath);
    return true;
}

// Does not ask FailedLocks, so it can be false for an ownerless lock file that mbUnlock would
// still remove.
bool WorkInstructionFile::mbIsLockedHere(const std::wstring& path)
{
    if (!mbIsLocked(path))
        return false;
    const std::wstring owner = WithoutTrailingZeros(ReadLockFile(msGetLockFilePath(path)));
    return !owner.empty() &&
           ::CompareStringOrdinal(owner.c_str(), -1, msGetComputerName().c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring WorkInstructionFile::msGetLockOwner(const std::wstring& path)
{
    if (!mbIsLocked(path))
        return std::wstring();
    // The closing zero is dropped only for the validity check. The returned text keeps it, so
    // "PC01" comes back with size 5.
    std::wstring text = ReadLockFile(msGetLockFilePath(path));
    std::wstring name = text;
    if (!name.empty() && name.back() == L'\0')
        name.pop_back();
    return mbIsValidComputerName(name) ? text : std::wstring();
}

// "Upgrade 1A2B Batch 3.wrkins" gives "TV_1A2B", the same for every batch of that upgrade. Names
// of another form give an empty string. Only the first character after " Batch " is checked to be
// a digit.
std::wstring WorkInstructionFile::msGetUpgradeId(const std::wstring& path)
{
    std::wstring name = FileNamePart(path);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    const std::wstring head = L"Upgrade ";
    const std::wstring middle = L" Batch ";
    if (name.compare(0, head.size(), head) != 0)
        return std::wstring();
    size_t pos = head.size();
    size_t end = pos;
    while (end < name.size() && std::iswxdigit(name[end]))
        ++end;
    // 16 hex digits are the most that fit into the 64-bit stamp.
    if (end == pos || end - pos > 16 || name.compare(end, middle.size(), middle) != 0)
        return std::wstring();
    size_t digits = end + middle.size();
    if (digits >= name.size() || !std::iswdigit(name[digits]))
        return std::wstring();
    // Going through the number evens out spelling: "001a" and "1A" both give "TV_1A".
    std::uint64_t stamp = std::wcstoull(name.substr(pos, end - pos).c_str(), nullptr, 16);
    return gsFormat(L"TV_%I64X", stamp);
}

// Fills names with bare file names, without the folder. With availableOnly it leaves out files
// that are locked, by this station too, and those whose exit code is 1.
int WorkInstructionFile::miListFiles(const std::wstring& folder, std::vector<std::wstring>& names, bool availableOnly)
{
    if (folder.empty())
        return 0;
    names.clear();
    const std::wstring dir = WithoutTrailingBackslashes(folder);
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW((dir + L"\\*" + kExtension).c_str(), &data));
    if (!find)
        return 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Lock files keep the extension of the file they guard, so the search pattern finds them
        // as well.
        const std::wstring name = data.cFileName;
        // Lock files: hidden "~..." as written, and any "~&..." whatever its attributes.
        if (name.compare(0, 2, kLockPrefix) == 0 || ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && name[0] == L'~'))
            continue;
        if (availableOnly) {
            const std::wstring path = dir + L"\\" + name;
            if (mbIsLocked(path) || miGetExitCode(path) == 1)
                continue;
        }
        names.push_back(name);
    } while (::FindNextFileW(find.Get(), &data));
    return static_cast<int>(names.size());
}
