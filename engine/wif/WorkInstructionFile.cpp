// Saving and loading a work instruction file.
#include "WorkInstructionFile.h"
#include "LogNamePart.h"
#include "WifBlocks.h"
#include "WifMessage.h"
#include "WifProfile.h"
#include "WifSeams.h"
#include "VaultPlaceholder.h"
#include "WifVault.h"
#include "state/WizardState.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"
#include "Lexara.h"
#include "StrConv.h"
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

const wchar_t kGeneral[] = L"General";
const wchar_t kProgress[] = L"Progress";
// The stream writer turns the "\r\n" of every text into CR CR LF.
const char kLineEnd[] = "\r\r\n";

// Keys 23-32: the CAD-side option groups with their scope codes, in the
// order of the file.
struct ScopeKey {
    const wchar_t* key;
    upgrade::CadOption CUpgradeMgr::*group;
    int scope;
};
const ScopeKey kCustomPropertyKeys[] = {
    {L"Upgrade Custom Properties for all parts, assemblies and drawings", &CUpgradeMgr::m_customProperties, 1},
    {L"Upgrade Custom Properties for all parts", &CUpgradeMgr::m_customProperties, 3},
    {L"Upgrade Custom Properties for all assemblies", &CUpgradeMgr::m_customProperties, 4},
    {L"Upgrade Custom Properties for all drawings", &CUpgradeMgr::m_customProperties, 5},
};
const ScopeKey kDisplayMarkKeys[] = {
    {L"Display data mark to all configurations for all parts and assemblies", &CUpgradeMgr::m_displayDataMark, 2},
    {L"Display data mark to all configurations for all parts", &CUpgradeMgr::m_displayDataMark, 3},
    {L"Display data mark to all configurations  for all assemblies", &CUpgradeMgr::m_displayDataMark, 4},
};
const ScopeKey kRebuildMarkKeys[] = {
    {L"Rebuild mark to all configurations for all parts and assemblies", &CUpgradeMgr::m_rebuildMark, 2},
    {L"Rebuild mark to all configurations for all parts", &CUpgradeMgr::m_rebuildMark, 3},
    {L"Rebuild mark to all configurations for all assemblies", &CUpgradeMgr::m_rebuildMark, 4},
};

std::string Narrow(const std::wstring& text)
{
    return text.empty() ? std::string() : gsNarrow(text, CP_ACP);
}

UpgradeWizardState& Wizard()
{
    static UpgradeWizardState none;
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? *wizard : none;
}

bool IsDotsOnly(const std::wstring& part)
{
    size_t dots = 0;
    for (wchar_t c : part) {
        if (c == L'.')
            ++dots;
        else if (c != L' ')
            return false;
    }
    return dots >= 2;
}

}  // namespace

WorkInstructionFile::WorkInstructionFile(CUpgradeMgr* manager, const std::wstring& path) : m_manager(manager), m_path(path)
{
}

// ---- Line writers ----

void WorkInstructionFile::mvWriteLine(const char* text)
{
    m_pending += text;
    m_pending += kLineEnd;
}

void WorkInstructionFile::mvWriteSection(const char* name)
{
    m_pending += kLineEnd;
    m_pending += '[';
    m_pending += name;
    m_pending += ']';
    m_pending += kLineEnd;
}

void WorkInstructionFile::mvWriteString(const char* key, const std::wstring& value)
{
    const std::wstring line = gsWifOneLine(value);
    std::string bytes;
    if (!gbWifValueBytes(line, bytes))
        bytes = Narrow(line);  // a text mbSave does not check (the computer name)
    m_pending += key;
    m_pending += '=';
    m_pending += bytes;
    m_pending += kLineEnd;
}

void WorkInstructionFile::mvWriteInt(const char* key, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    m_pending += key;
    m_pending += '=';
    m_pending += buf;
    m_pending += kLineEnd;
}

void WorkInstructionFile::mvWriteBool(const char* key, bool value)
{
    mvWriteInt(key, value ? 1 : 0);
}

void WorkInstructionFile::mvWriteNumber(const char* key, std::uint32_t value)
{
    mvWriteInt(key, static_cast<int>(value));
}

bool WorkInstructionFile::mbFlush(DWORD& error)
{
    error = ERROR_SUCCESS;
    size_t done = 0;
    while (done < m_pending.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(m_pending.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(m_file, m_pending.data() + done, chunk, &written, nullptr) || written == 0) {
            error = ::GetLastError();
            if (error == ERROR_SUCCESS)
                error = ERROR_WRITE_FAULT;
            m_pending.clear();
            return false;
        }
        done += written;
    }
    m_pending.clear();
    return true;
}

void WorkInstructionFile::mvShowSaveError(int textId, DWORD error)
{
    const wchar_t* english = textId == 123 ? L"Failed to create work instruction file '%s'.\n\n%s"
                                           : L"Failed to create work instruction file '%s'.\nCause: %s";
    giWifMessageBox(gsFormat(gsTranslatedFormat(textId, english).c_str(), m_path.c_str(),
                             gsGetSystemErrorText(error).c_str()),
                    MB_OK | MB_ICONERROR);
}

// ---- Saving ----

bool WorkInstructionFile::mbSave(const std::vector<CUpgradeMgr::Batch>& batches)
{
    if (!m_manager)
        return false;
    CUpgradeMgr& mgr = *m_manager;
    UpgradeWizardState& wizard = Wizard();
    std::shared_ptr<WifVault> vault = gpoGetWifVault();

    std::wstring vaultName;
    if (!vault->mbGetName(vaultName))
        vaultName.clear();
    std::wstring logFolder = mgr.m_logFolder;
    std::wstring root;
    if (vault->mbGetRootFolderPath(root))
        logFolder = gsWithVaultPlaceholder(logFolder, root);
    // Every station must read the texts as this one has them: a text that the
    // narrow code page cannot hold is refused before anything is written.
    const struct {
        const wchar_t* key;
        const std::wstring& text;
    } texts[] = {
        {L"Vault name", vaultName},
        {L"Comment", mgr.m_checkInComment},
        {L"Location of log files", logFolder},
        {L"Log file Prefix", wizard.m_logPrefix},
        {L"Log file Suffix", wizard.m_logSuffix},
        {L"Path to CSV file", wizard.m_searchCriteria.csvPath},
    };
    for (const auto& t : texts) {
        std::string bytes;
        if (!gbWifValueBytes(gsWifOneLine(t.text), bytes)) {
            giWifMessageBox(gsFormat(L"The text of '%s' holds characters that a work instruction file cannot hold in "
                                     L"this system's code page:\n\n%s\n\nChange the text and try again.",
                                     t.key, t.text.c_str()),
                            MB_OK | MB_ICONERROR);
            return false;
        }
    }

    // The new content goes into a temporary file of the same folder, which
    // replaces the old file only once it is complete.
    wchar_t temp[MAX_PATH + 1] = {};
    if (!::GetTempFileNameW(msGetFolder(m_path).c_str(), L"wrk", 0, temp)) {
        mvShowSaveError(123, ::GetLastError());
        return false;
    }
    m_savePath = temp;
    m_file = ::CreateFileW(m_savePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        ::DeleteFileW(m_savePath.c_str());
        mvShowSaveError(123, error);
        return false;
    }
    auto discard = [this] {
        ::CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        m_pending.clear();
        ::DeleteFileW(m_savePath.c_str());
    };

    // Every station reads the comment as one line without surrounding blanks
    // (the profile functions trim values); this station uses the same.
    mgr.m_checkInComment = gsTrim(gsWifOneLine(mgr.m_checkInComment));

    mvWriteSection("General");
    mvWriteInt("Version", mgr.miGetTargetVersion());
    mvWriteString("Vault name", vaultName);
    mvWriteString("Comment", mgr.m_checkInComment);
    mvWriteString("Location of log files", logFolder);
    mvWriteString("Log file Prefix", wizard.m_logPrefix);
    mvWriteString("Log file Suffix", wizard.m_logSuffix);
    mvWriteBool("CSV file used", wizard.m_searchCriteria.csvMode);
    mvWriteString("Path to CSV file", wizard.m_searchCriteria.csvPath);
    mvWriteNumber("Revision tag", static_cast<std::uint32_t>(mgr.m_upgradeMode));
    mvWriteBool("Automatic update of BOM", mgr.m_autoUpdateBom);
    mvWriteBool("Upgrade cosmetic threads", mgr.m_upgradeCosmeticThreads);
    mvWriteBool("Ignore files with missing refs", mgr.m_ignoreMissingRefs);
    mvWriteBool("Skip check for broken refs", mgr.m_skipBrokenRefCheck);
    mvWriteBool("Force rebuild", mgr.m_forceRebuild);
    mvWriteBool("Process files in target format", mgr.m_processTargetFormat);
    mvWriteBool("Latest parent", mgr.m_overwriteLatestVersion);
    mvWriteBool("All versions", mgr.m_overwriteVersionWithRevision);
    mvWriteBool("Latest version with revision", mgr.m_overwriteLatestWithRevision);
    mvWriteInt("ParticipantPC", mgr.m_workInstructionFileCount);
    mvWriteBool("Activate all configurations", mgr.m_activateAllConfigurations);
    mvWriteBool("NotifyUsers", mgr.m_notifyUsers);
    mvWriteBool("Resave files with missing data necessary for BOM", mgr.m_resaveMissingBomData);
    auto writeGroup = [&](const ScopeKey* keys, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const upgrade::CadOption& group = mgr.*(keys[i].group);
            mvWriteBool(Narrow(keys[i].key).c_str(), group.enabled != 0 && group.scope == keys[i].scope);
        }
    };
    writeGroup(kCustomPropertyKeys, std::size(kCustomPropertyKeys));
    writeGroup(kDisplayMarkKeys, std::size(kDisplayMarkKeys));
    writeGroup(kRebuildMarkKeys, std::size(kRebuildMarkKeys));

    std::uint32_t lines = 0;
    for (const auto& batch : batches)
        lines += static_cast<std::uint32_t>(batch.size());
    mvWriteSection("Progress");
    mvWriteNumber("Batch Number", static_cast<std::uint32_t>(batches.size()));
    mvWriteNumber("File Number", lines);
    mvWriteInt("Last file", mgr.m_filesSoFar);
    mvWriteInt("Last batch", mgr.m_currentBatch);
    mvWriteString("Last workstation", wizard.m_computerName);
    mvWriteInt("Exit code", 0);

    DWORD error = ERROR_SUCCESS;
    if (!mbFlush(error)) {
        discard();
        mvShowSaveError(123, error);
        return false;
    }
    if (!mbSaveUsers()) {
        discard();
        return false;
    }
    for (const auto& batch : batches) {
        if (!mbSaveFiles(batch)) {
            discard();
            return false;
        }
    }
    bool closed = ::FlushFileBuffers(m_file) != FALSE;
    error = closed ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(m_file) && closed) {
        closed = false;
        error = ::GetLastError();
    }
    m_file = INVALID_HANDLE_VALUE;
    if (closed) {
        for (int attempt = 1;; ++attempt) {
            if (::MoveFileExW(m_savePath.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            error = ::GetLastError();
            if (attempt == kWifMoveAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
                break;
            ::Sleep(giGetWifMoveRetryDelay());
        }
    }
    ::DeleteFileW(m_savePath.c_str());
    mvShowSaveError(123, error);
    return false;
}

// Closes a Users or Files block and writes it out; a failed write is text 54.
bool WorkInstructionFile::mbEndBlock(const char* closingSection)
{
    mvWriteSection(closingSection);
    DWORD error = ERROR_SUCCESS;
    if (!mbFlush(error)) {
        mvShowSaveError(54, error);
        return false;
    }
    return true;
}

bool WorkInstructionFile::mbSaveUsers()
{
    UpgradeWizardState& wizard = Wizard();
    std::shared_ptr<WifVault> vault = gpoGetWifVault();
    mvWriteSection("Users");
    for (const WizardUser& user : wizard.m_users) {
        if (!user.chosen)
            continue;
        int id = 0;
        HRESULT hr = vault->mhGetUserId(user, id);
        if (FAILED(hr)) {
            m_pending.clear();
            mvShowSaveError(54, static_cast<DWORD>(hr));
            return false;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", id);
        mvWriteLine(buf);
    }
    return mbEndBlock("End Users");
}

bool WorkInstructionFile::mbSaveFiles(const CUpgradeMgr::Batch& batch)
{
    mvWriteSection("Files");
    char buf[80];
    for (const BatchEntry& entry : batch) {
        const upgrade::ConvFileInfo* record = m_manager->mpoFindFile(entry.first);
        if (!record) {
            m_pending.clear();
            return false;
        }
        const upgrade::FileVersion& fv = entry.second;
        const upgrade::VersionRefs* version = record->mpoGetVersion(fv.version);
        // Converted for a restart only once the new version is in the vault;
        // anything else is converted again.
        const bool done = version && version->mbIsDone() && !record->checkedOutHere;
        int flags = (record->shared ? 1 : 0) | (done ? 2 : 0);
        std::snprintf(buf, sizeof buf, "%d %d %d %d=%d", entry.first, fv.folderId, static_cast<int>(fv.version),
                      fv.processed ? 1 : 0, flags);
        mvWriteLine(buf);
    }
    return mbEndBlock("End_Files");
}

// ---- Loading ----

std::wstring WorkInstructionFile::msGetFolder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool WorkInstructionFile::mbIsSafeLogFolder(const std::wstring& folder)
{
    std::wstring rest;
    const std::wstring placeholder = kVaultPathPlaceholder;
    if (folder.compare(0, placeholder.size(), placeholder) == 0) {
        rest = folder.substr(placeholder.size());
    } else if (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/') &&
               ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z'))) {
        rest = folder.substr(3);
    } else if (folder.size() > 2 && folder[0] == L'\\' && folder[1] == L'\\') {
        // \\server\share: a real server (not the "." or "?" device prefixes) and a share.
        size_t serverEnd = folder.find_first_of(L"\\/", 2);
        if (serverEnd == std::wstring::npos || serverEnd == 2)
            return false;
        std::wstring server = folder.substr(2, serverEnd - 2);
        if (server == L"." || server == L"?")
            return false;
        size_t shareEnd = folder.find_first_of(L"\\/", serverEnd + 1);
        if (shareEnd == serverEnd + 1 || serverEnd + 1 >= folder.size())
            return false;
        rest = folder.substr(serverEnd + 1);
    } else {
        return false;
    }
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = rest.size();
        if (IsDotsOnly(rest.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}
namespace {

// What a load allocates is bounded by what an honest file holds, so that a
// hand-made file cannot exhaust memory: the file itself (some 7 million file
// lines at the longest), and the version entries of the rebuilt records, which
// a line asks for up to its version number: at most 64 per file line on
// average beyond a first million, and 8 million in all (some 500 MB).
const unsigned long long kMaxFileBytes = 256ull << 20;
const size_t kVersionsPerLine = 64;
const size_t kFreeVersions = size_t(1) << 20;
const size_t kMaxLoadedVersions = size_t(1) << 23;

// A damaged line ends the load with the corrupted-file message.
struct DamagedFile {
    std::wstring reason;
};

// The shown start of a line: a hand-edited line may be of any length.
std::wstring Shown(const std::wstring& text)
{
    const size_t kShown = 80;
    return text.size() > kShown ? text.substr(0, kShown) + L"..." : text;
}

// The first zero byte of the file, by its line; 0 when there is none.
int ZeroByteLine(const std::string& bytes)
{
    const size_t zero = bytes.find('\0');
    if (zero == std::string::npos)
        return 0;
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(zero), '\n'));
}

}  // namespace

int WorkInstructionFile::miFailLoad(const std::wstring& reason)
{
    giWifMessageBox(gsFormat(gsTranslatedFormat(32, L"Work instruction file '%s' is corrupted. %s").c_str(),
                             m_path.c_str(), reason.c_str()),
                    MB_OK | MB_ICONERROR);
    return 0;
}

int WorkInstructionFile::mbLoad()
{
    if (!m_manager)
        return 0;
    try {
        return miLoad();
    } catch (const DamagedFile& damaged) {
        return miFailLoad(damaged.reason);
    } catch (const std::bad_alloc&) {
        return miFailLoad(L"The file asks for more memory than this computer can give.");
    }
}

int WorkInstructionFile::miLoad()
{
    CUpgradeMgr& mgr = *m_manager;
    UpgradeWizardState& wizard = Wizard();
    // [General] and [Progress] are parsed in one pass, so a file with many lines
    // is not read again for every key. A file that cannot be read has no keys.
    std::string bytes;
    DWORD error = ERROR_SUCCESS;
    const bool read = gbReadWholeFile(m_path, bytes, error, kMaxFileBytes);
    if (!read && error == ERROR_FILE_TOO_LARGE)
        throw DamagedFile{L"The file is larger than any work instruction file."};
    mvCheckBytes(bytes);
    const WifProfile profile(bytes);
    // The block readers read the same bytes rather than the file again.
    struct Forget {
        const std::string*& bytes;
        ~Forget() { bytes = nullptr; }
    } forget{m_loadBytes};
    if (read)
        m_loadBytes = &bytes;
    // A number key: the default when missing; a value that is not a number
    // from 0 to max is a damaged line.
    auto readNumber = [&](const wchar_t* section, const wchar_t* key, int def, long long max = 0x7FFFFFFF) {
        const int line = profile.miGetLine(section, key);
        if (line == 0)
            return def;
        const std::wstring text = profile.msGetString(section, key, L"");
        long long value = 0;
        if (!gbWifParseNumber(text, max, value))
            throw DamagedFile{gsFormat(L"Line %d: '%s=%s' is not a valid value.", line, key, Shown(text).c_str())};
        return static_cast<int>(value);
    };
    auto readInt = [&](const wchar_t* key, int def) { return readNumber(kGeneral, key, def); };
    auto readFlag = [&](const wchar_t* key) { return readInt(key, 0) == 1; };
    // The writer puts every text on one line.
    auto readText = [&](const wchar_t* key) {
        std::wstring text = profile.msGetString(kGeneral, key, L"");
        if (text.find_first_of(L"\r\n") != std::wstring::npos)
            throw DamagedFile{gsFormat(L"Line %d: the text of '%s' is cut by a line break.", profile.miGetLine(kGeneral, key), key)};
        return text;
    };

    int version = readInt(L"Version", -1);
    if (version == -1)
        return miFailLoad(TSS_internal(36, L"TS", nullptr, L"Couldn't find upgrader version."));
    // The file comes from a shared folder: only a release the program offers.
    if (!gbIsOfferedRelease(version))
        return miFailLoad(gsFormat(L"The target release %d is not one that this program upgrades to.", version));
    mgr.mvSetTargetVersion(version);

    const std::wstring vaultName = readText(L"Vault name");
    if (vaultName.empty())
        return miFailLoad(TSS_internal(33, L"TS", nullptr, L"Couldn't find vault name."));
    const std::wstring comment = readText(L"Comment");
    if (comment.empty())
        return miFailLoad(TSS_internal(34, L"TS", nullptr, L"Couldn't find comment."));

    const std::wstring logFolder = readText(L"Location of log files");
    // The file comes from a shared folder: the parts of the log names and the
    // log folder must be what the settings pages would accept.
    const std::wstring prefix = readText(L"Log file Prefix");
    if (!gbIsValidLogNamePart(prefix))
        return miFailLoad(L"Prefix contains invalid characters.");
    wizard.m_logPrefix = prefix;
    const std::wstring suffix = readText(L"Log file Suffix");
    if (!gbIsValidLogNamePart(suffix))
        return miFailLoad(L"Suffux contains invalid characters.");
    wizard.m_logSuffix = suffix;
    wizard.m_searchCriteria.csvMode = readInt(L"CSV file used", -1) == 1;
    wizard.m_searchCriteria.csvPath = wizard.m_searchCriteria.csvMode ? readText(L"Path to CSV file") : std::wstring();
    if (logFolder.empty())
        return miFailLoad(TSS_internal(35, L"TS", nullptr, L"Couldn't find location of the log files."));
    if (!mbIsSafeLogFolder(logFolder))
        return miFailLoad(L"The location of the log files must be an absolute path without '..' parts.");

    // Only the modes the program offers.
    int mode = readNumber(kGeneral, L"Revision tag", -1, static_cast<long long>(UpgradeMode::OverwriteVersion));
    if (mode == -1)
        return miFailLoad(TSS_internal(37, L"TS", nullptr, L"Couldn't find revision options."));
    int autoBom = readInt(L"Automatic update of BOM", -1);
    if (autoBom == -1)
        return miFailLoad(TSS_internal(40, L"TS", nullptr,
                                       L"Couldn't find automatic update of BOM for pre-2003 drawings toggle."));
    int cosmeticThreads = readInt(L"Upgrade cosmetic threads", -1);
    if (cosmeticThreads == -1)
        return miFailLoad(TSS_internal(435, L"TS", nullptr,
                                       L"Couldn't find upgrade cosmetic thread features to 2019 format toggle."));
    int ignoreMissing = readInt(L"Ignore files with missing refs", -1);
    if (ignoreMissing == -1)
        return miFailLoad(TSS_internal(38, L"TS", nullptr,
                                       L"Couldn't find ignore files with missing references toggle."));

    const bool skipBrokenRefs = readFlag(L"Skip check for broken refs");
    const bool forceRebuild = readFlag(L"Force rebuild");
    const bool processTargetFormat = readFlag(L"Process files in target format");
    const bool latestParent = readFlag(L"Latest parent");
    const bool allVersions = readFlag(L"All versions");
    const bool latestWithRevision = readFlag(L"Latest version with revision");
    // A file of a divided set makes its station take part in the stations'
    // coordination, and a rewrite of the file keeps the number.
    const int participants = readInt(L"ParticipantPC", 0);
    const bool activateAll = readFlag(L"Activate all configurations");
    // The users the file names are told of this station's run too (a restart's
    // "resumed" included), not only of the coordinator's.
    const bool notifyUsers = readFlag(L"NotifyUsers");

    mgr.mvSetVersionOptions(static_cast<UpgradeMode>(mode), false, allVersions, latestParent, latestWithRevision,
                            skipBrokenRefs);
    mgr.mvSetLoadedSettings(L"", logFolder, comment, autoBom == 1, ignoreMissing == 1, forceRebuild,
                            processTargetFormat, activateAll);
    mgr.mvSetVaultName(vaultName);
    mgr.mvSetUpgradeCosmeticThreads(cosmeticThreads == 1);
    mgr.m_workInstructionFileCount = participants > 0 ? participants : 0;
    mgr.m_notifyUsers = notifyUsers;

    // The progress keys are read as strictly, though only the counts are checked.
    const int batchCount = readNumber(kProgress, L"Batch Number", -1);
    for (const wchar_t* key : {L"File Number", L"Last file", L"Last batch"})
        readNumber(kProgress, key, 0);
    readNumber(kProgress, L"Exit code", 0, static_cast<long long>(WorkInstructionExitCode::TerminatedNotSaved));

    if (readFlag(L"Resave files with missing data necessary for BOM"))
        mgr.m_resaveMissingBomData = true;
    // A later key of a group overrides the scope of an earlier one.
    for (const auto& keys : {std::make_pair(kCustomPropertyKeys, std::size(kCustomPropertyKeys)),
                             std::make_pair(kRebuildMarkKeys, std::size(kRebuildMarkKeys)),
                             std::make_pair(kDisplayMarkKeys, std::size(kDisplayMarkKeys))}) {
        for (size_t i = 0; i < keys.second; ++i) {
            if (readFlag(keys.first[i].key)) {
                upgrade::CadOption& group = mgr.*(keys.first[i].group);
                group.enabled = 1;
                group.scope = keys.first[i].scope;
            }
        }
    }

    if (!mbLoadUsers())
        return 0;
    return mbLoadFiles(batchCount) ? 1 : 0;
}

void WorkInstructionFile::mvCheckBytes(const std::string& bytes)
{
    // The writer's texts never hold a zero character.
    if (const int line = ZeroByteLine(bytes))
        throw DamagedFile{gsFormat(L"Line %d holds a zero byte.", line)};
}

// The file's bytes for a block reader: those mbLoad read, or the whole file
// read into storage; text 54 when it cannot be read.
bool WorkInstructionFile::mbReadForBlocks(std::string& storage, const std::string*& bytes)
{
    if (m_loadBytes) {
        bytes = m_loadBytes;
        return true;
    }
    DWORD error = ERROR_SUCCESS;
    if (gbReadWholeFile(m_path, storage, error, kMaxFileBytes)) {
        mvCheckBytes(storage);
        bytes = &storage;
        return true;
    }
    if (error == ERROR_FILE_TOO_LARGE)
        throw DamagedFile{L"The file is larger than any work instruction file."};
    giWifMessageBox(gsFormat(gsTranslatedFormat(54, L"Failed to open work instruction file '%s'.\nCause: %s").c_str(),
                             m_path.c_str(), gsGetSystemErrorText(error).c_str()),
                    MB_OK | MB_ICONERROR);
    return false;
}

bool WorkInstructionFile::mbLoadUsers()
{
    try {
        return mbReadUsers();
    } catch (const DamagedFile& damaged) {
        return miFailLoad(damaged.reason) != 0;
    } catch (const std::bad_alloc&) {
        return miFailLoad(L"The file asks for more memory than this computer can give.") != 0;
    }
}

bool WorkInstructionFile::mbReadUsers()
{
    UpgradeWizardState& wizard = Wizard();
    wizard.m_usersToNotify.clear();
    std::string storage;
    const std::string* bytes = nullptr;
    if (!mbReadForBlocks(storage, bytes))
        return false;
    // Every file the writer makes has a complete Users block: a file without
    // one was cut short or edited.
    WifBlockFault fault;
    switch (geParseWifUsers(*bytes, wizard.m_usersToNotify, &fault)) {
    case WifUsersResult::Read:
        return true;
    case WifUsersResult::Missing:
        return miFailLoad(L"Couldn't find the list of users to notify.") != 0;
    case WifUsersResult::Unclosed:
        return miFailLoad(L"The file ends inside the list of users to notify.") != 0;
    case WifUsersResult::BadNumber:
        wizard.m_usersToNotify.clear();
        return miFailLoad(gsFormat(L"Line %d is not a user id: '%s'.", fault.line, msFaultText(fault).c_str())) != 0;
    case WifUsersResult::ForeignSection:
        break;
    }
    return miFailLoad(gsFormat(L"Line %d: section '%s' inside the list of users to notify.", fault.line,
                               msFaultText(fault).c_str())) != 0;
}

std::wstring WorkInstructionFile::msFaultText(const WifBlockFault& fault)
{
    return Shown(gsWiden(fault.text.substr(0, 81), CP_ACP));
}

bool WorkInstructionFile::mbLoadFiles(int batchCount)
{
    if (!m_manager)
        return false;
    try {
        return mbReadFiles(batchCount);
    } catch (const DamagedFile& damaged) {
        return miFailLoad(damaged.reason) != 0;
    } catch (const std::bad_alloc&) {
        // The records rebuilt so far stay, as after any damaged line.
        return miFailLoad(L"The file asks for more memory than this computer can give.") != 0;
    }
}

bool WorkInstructionFile::mbReadFiles(int /*batchCount*/)
{
    CUpgradeMgr& mgr = *m_manager;
    mgr.mvDeleteSearchResults();
    std::string storage;
    const std::string* bytes = nullptr;
    if (!mbReadForBlocks(storage, bytes))
        return false;
    std::vector<std::vector<WifFileLine>> blocks;
    WifBlockFault fault;
    const WifFilesResult result = geParseWifFiles(*bytes, blocks, &fault);
    switch (result) {
    case WifFilesResult::Read:
        break;
    case WifFilesResult::MalformedLine:
        return miFailLoad(gsFormat(L"Line %d is not a file line: '%s'.", fault.line, msFaultText(fault).c_str())) != 0;
    case WifFilesResult::ForeignSection:
        return miFailLoad(gsFormat(L"Line %d: section '%s' inside a list of files.", fault.line,
                                   msFaultText(fault).c_str())) != 0;
    case WifFilesResult::Unclosed:
        return miFailLoad(L"The file ends inside a list of files.") != 0;
    }
    // The writer puts the number of its Files blocks and of their lines into
    // [Progress]: other numbers mean the file lost or gained some.
    const WifProfile profile(*bytes);
    size_t lines = 0;
    for (const auto& block : blocks)
        lines += block.size();
    const int written = profile.miGetInt(kProgress, L"Batch Number", -1);
    if (written >= 0 && static_cast<size_t>(written) != blocks.size())
        return miFailLoad(gsFormat(L"The file holds %d of its %d lists of files.", static_cast<int>(blocks.size()),
                                   written)) != 0;
    const int writtenLines = profile.miGetInt(kProgress, L"File Number", -1);
    if (writtenLines >= 0 && static_cast<size_t>(writtenLines) != lines)
        return miFailLoad(gsFormat(L"The file holds %d of its %d file lines.", static_cast<int>(lines),
                                   writtenLines)) != 0;

    // The writer gives every line of one document version the same converted
    // flag; a record's versions are bounded as a whole.
    struct Seen {
        upgrade::ConvFileInfo* record = nullptr;
        std::unordered_map<int, bool> convertedByVersion;
    };
    std::unordered_map<std::int32_t, Seen> records;
    size_t versions = 0;
    const size_t maxVersions = std::min(kMaxLoadedVersions, kFreeVersions + kVersionsPerLine * lines);
    CUpgradeMgr::Lot lot;
    lot.reserve(blocks.size());
    for (const auto& block : blocks) {
        CUpgradeMgr::Batch batch;
        batch.reserve(block.size());
        for (const WifFileLine& line : block) {
            const bool converted = (line.flags & 2) != 0;
            Seen& seen = records[line.documentId];
            auto [flag, first] = seen.convertedByVersion.emplace(line.version, converted);
            if (!first && flag->second != converted)
                throw DamagedFile{gsFormat(L"Line %d lists document %d version %d as %s, an earlier line as %s.",
                                           line.line, line.documentId, line.version,
                                           converted ? L"converted" : L"not converted",
                                           converted ? L"not converted" : L"converted")};

            upgrade::FileVersion fv;
            fv.folderId = line.folderId;
            fv.version = static_cast<std::int16_t>(line.version);
            fv.converted = converted;
            fv.processed = line.processed;
            batch.emplace_back(line.documentId, std::move(fv));

            upgrade::ConvFileInfo*& record = seen.record;
            if (!record) {
                auto owned = std::make_unique<upgrade::ConvFileInfo>();
                owned->documentId = line.documentId;
                owned->folderId = line.folderId;
                owned->upgrade = true;
                owned->size = 0xFFFFFFFFu;
                owned->shared = (line.flags & 1) != 0;
                // A new record is not yet in the list: append without the
                // manager's duplicate search, which is linear.
                mgr.m_searchResults.push_back(owned.get());
                record = owned.release();
            }
            if (record->versions.size() < static_cast<size_t>(line.version)) {
                versions += static_cast<size_t>(line.version) - record->versions.size();
                if (versions > maxVersions)
                    throw DamagedFile{gsFormat(L"Line %d asks for more versions of its documents than a lot of %d "
                                               L"file lines can have.",
                                               line.line, static_cast<int>(lines))};
                record->versions.resize(static_cast<size_t>(line.version));
            }
            record->versions[static_cast<size_t>(line.version) - 1].converted = converted;
        }
        lot.push_back(std::move(batch));
    }
    mgr.m_lots.push_back(std::move(lot));
    mgr.m_lotsLoaded = true;
    return true;
}
