#pragma once
// WorkInstructionFile: short-lived accessor of one work instruction file
// (".wrkins"), the INI-like text file that carries a lot of an upgrade to the
// station that runs it, and the station's progress back for a restart. Also
// the folder-level rules: unique names, hidden lock files, listing, the
// upgrade identifier and the remembered file of an interrupted run.
// Operations report their failures themselves (message boxes) and return a
// flag; none throws.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "manager/UpgradeMgr.h"

struct WifBlockFault;

class WorkInstructionFile {
public:
    WorkInstructionFile(CUpgradeMgr* manager, const std::wstring& path);

    // Writes the whole file from the manager, the wizard and the batches (a
    // lot's levels, or a station's internal batches). The file is written
    // beside the old one and then moved over it, so a failed save leaves the
    // old file as it was. Texts are written on one line; the manager's
    // check-in comment becomes the one-line, trimmed text that readers get.
    // A text that the narrow code page cannot hold is refused (a message
    // naming its key) before anything is written.
    bool mbSave(const std::vector<CUpgradeMgr::Batch>& batches);
    // Reads the file into the manager and the wizard: 1 loaded, 0 failed (the
    // reason shown). Settings applied before a failing check stay applied.
    int mbLoad();
    // The block readers of mbLoad. A file that the writer cannot have made (no
    // complete Users block, a malformed line, a foreign section inside a
    // block, a block left open, other counts of Files blocks or lines than its
    // [Progress] "Batch Number" and "File Number", a document version listed
    // as converted and as not converted, a file or a number of versions
    // larger than any lot has) fails with the "corrupted" message naming the
    // fault. Every number of the file is read strictly: decimal digits within
    // the range of its value, nothing else.
    bool mbLoadUsers();
    // Rebuilds the search results from the file lines and hands the blocks to
    // the manager as one lot. batchCount is not used.
    bool mbLoadFiles(int batchCount);

    // Single keys of [General] and [Progress]; a missing file or key gives the
    // default. Texts are read whole, whatever their length.
    static int miGetProfileInt(const wchar_t* section, const wchar_t* key, const std::wstring& path, int defaultValue);
    static std::wstring msGetProfileString(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                                           const wchar_t* defaultValue);

    static int miGetExitCode(const std::wstring& path);
    static int miGetBatchCount(const std::wstring& path);
    static int miGetFileCount(const std::wstring& path);
    static int miGetLastBatch(const std::wstring& path);
    static int miGetLastFile(const std::wstring& path);
    static std::wstring msGetComment(const std::wstring& path);
    static std::wstring msGetLastWorkstation(const std::wstring& path);
    // Rewrites [Progress] "Exit code" of the existing file; reports nothing.
    static void mvSetExitCode(const std::wstring& path, int code);

    // Names "<folder>\Upgrade <stamp> Batch <n>.wrkins" for n = 1..count, one
    // stamp for all, none of them existing; the folder is the user's temporary
    // folder when the work is not divided. False after 200 stamps tried.
    static bool mbMakeUniqueNames(const std::wstring& folder, std::uint32_t count, bool divided,
                                  std::vector<std::wstring>& names);
    // The hidden lock file beside the file: "~&" before the file name.
    static std::wstring msGetLockFilePath(const std::wstring& path);
    static bool mbIsLocked(const std::wstring& path);
    // Creates the lock file exclusively, holding this computer's name.
    static bool mbLock(const std::wstring& path);
    // Removes this computer's own lock; true when there is no lock file, false
    // (without a message) when the lock belongs to another computer.
    static bool mbUnlock(const std::wstring& path);
    // True when the file is locked by this computer.
    static bool mbIsLockedHere(const std::wstring& path);
    // The locking computer's name as stored (with its terminating zero
    // character); empty when not locked, unreadable or not a valid name.
    static std::wstring msGetLockOwner(const std::wstring& path);
    // "TV_<stamp>" from a name "Upgrade <stamp> Batch <n>.wrkins"; empty for
    // a name that does not follow the pattern.
    static std::wstring msGetUpgradeId(const std::wstring& path);
    // File names (no folder) of the work instruction files in the folder, all
    // or only those neither locked nor finished; returns their number.
    static int miListFiles(const std::wstring& folder, std::vector<std::wstring>& names, bool availableOnly);

    // The per-user remembered work instruction file of an interrupted run.
    static bool mbGetRememberedPath(std::wstring& path);
    static bool mbRememberPath(const std::wstring& path);
    static bool mbForgetRememberedPath();

    // This computer's name as the platform gives it (at most 15 characters).
    static std::wstring msGetComputerName();
    // A name of 1 to 15 letters, digits, "-" or "_".
    static bool mbIsValidComputerName(const std::wstring& name);

    // The folder of a work instruction file's path (its set's shared folder);
    // "." for a bare name.
    static std::wstring msGetFolder(const std::wstring& path);

    // The load's rule for "Location of log files": an absolute drive or UNC
    // path (or one beginning with "[VAULT_PATH]") without ".." parts.
    static bool mbIsSafeLogFolder(const std::wstring& folder);

private:
    bool mbSaveUsers();
    bool mbSaveFiles(const CUpgradeMgr::Batch& batch);
    // Line writers: they append to the pending bytes, written by mbFlush.
    void mvWriteSection(const char* name);
    void mvWriteString(const char* key, const std::wstring& value);
    void mvWriteInt(const char* key, int value);
    void mvWriteBool(const char* key, bool value);
    void mvWriteNumber(const char* key, std::uint32_t value);
    void mvWriteLine(const char* text);
    bool mbFlush(DWORD& error);
    bool mbEndBlock(const char* closingSection);
    void mvShowSaveError(int textId, DWORD error);
    int miFailLoad(const std::wstring& reason);
    // The load and the block readers; a damaged line throws, and the public
    // callers turn it into the corrupted-file message.
    int miLoad();
    bool mbReadUsers();
    bool mbReadFiles(int batchCount);
    static void mvCheckBytes(const std::string& bytes);
    bool mbReadForBlocks(std::string& storage, const std::string*& bytes);
    static std::wstring msFaultText(const WifBlockFault& fault);

    CUpgradeMgr* m_manager;  // not owned
    std::wstring m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;  // the temporary file while saving
    std::wstring m_savePath;               // its path
    std::string m_pending;                 // bytes not yet written
    const std::string* m_loadBytes = nullptr;  // the file's bytes while mbLoad runs
};
