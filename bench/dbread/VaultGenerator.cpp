/*
 * Builds a throwaway SQLite database that looks like a vault and deletes it again. The schema
 * script is split into statements and run over a connection of its own; a second connection then
 * writes folders, documents, versions and references and commits once at the end. Random numbers
 * from a fixed seed shape the content, so the same document count gives the same rows. The
 * returned GeneratedVault carries the file, the connection string and the id and folder pairs;
 * connections to the file should be closed before it goes to the removal.
 */
#include "VaultGenerator.h"
#include <windows.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include "OdbcConnection.h"

namespace {

// Wine's kernel32 exports a path converter; where the export is absent, as on plain Windows, the
// path is returned as it is. Wine allocates the result on the process heap, so HeapFree has to
// release it.
std::wstring UnixPath(const std::wstring& windowsPath)
{
    using Fn = char*(CDECL*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!fn)
        return windowsPath;
    char* p = fn(windowsPath.c_str());
    if (!p)
        throw std::runtime_error("no Unix path");
    std::string s(p);
    HeapFree(GetProcessHeap(), 0, p);
    return std::wstring(s.begin(), s.end());
}

std::wstring ReadSchema()
{
    // TRV_VAULT_SCHEMA in the environment names another schema file.
    char other[MAX_PATH];
    // 0 means unset or empty, and MAX_PATH or more means the buffer was too small; both fall back
    // to the path built in as TRV_VAULT_SCHEMA.
    DWORD n = GetEnvironmentVariableA("TRV_VAULT_SCHEMA", other, MAX_PATH);
    std::ifstream in(n > 0 && n < MAX_PATH ? other : TRV_VAULT_SCHEMA, std::ios::binary);
    if (!in)
        throw std::runtime_error("the vault schema is missing");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return std::wstring(s.begin(), s.end());
}

// Cuts at each semicolon and drops -- comments without knowing about quotes, so the schema must
// not have either inside a string literal. Text after the last semicolon is not run.
void RunScript(OdbcConnection& db, const std::wstring& script)
{
    std::wstring current;
    bool comment = false;
    for (size_t i = 0; i < script.size(); ++i) {
        wchar_t c = script[i];
        if (comment) {
            comment = c != L'\n';
            continue;
        }
        if (c == L'-' && i + 1 < script.size() && script[i + 1] == L'-') {
            comment = true;
            continue;
        }
        if (c == L';') {
            if (current.find_first_not_of(L" \t\r\n") != std::wstring::npos)
                db.mlExecute(current);
            current.clear();
        } else {
            current += c;
        }
    }
}

}  // namespace

GeneratedVault gvGenerateBenchVault(const std::wstring& folder, size_t documents)
{
    GeneratedVault v;
    v.file = folder + L"\\vault.db";
    v.connection = L"Driver=SQLite3;Database=" + UnixPath(v.file) + L";";
    {
        OdbcConnection setup(v.connection, true);
        RunScript(setup, ReadSchema());
    }
    OdbcConnection db(v.connection);
    std::mt19937 rng(20240611);
    const long folders = static_cast<long>(documents / 200 + 1);
    for (long f = 2; f <= folders; ++f)  // the schema makes the root, folder 1
        db.mlExecute(L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(?, 1, ?, ?)",
                     {int64_t{f}, L"F" + std::to_wstring(f), L"\\F" + std::to_wstring(f) + L"\\"});
    const wchar_t* releases[] = {L"Vortan 2019", L"Vortan 2021", L"Vortan 2022 SP2", L"Vortan 2024"};
    for (long id = 1; id <= static_cast<long>(documents); ++id) {
        long folder = 1 + static_cast<long>(rng() % folders);
        unsigned kind = rng() % 10;  // 0-5 parts, 6-8 assemblies, 9 drawings
        long versions = 1 + static_cast<long>(rng() % 4);
        const wchar_t* ext = kind < 6 ? L".vtnprt" : kind < 9 ? L".vtnasm" : L".vtndrw";
        db.mlExecute(L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(?, ?, ?, ?)",
                     {int64_t{id}, L"D" + std::to_wstring(id) + ext, int64_t{folder}, int64_t{versions}});
        db.mlExecute(L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(?, ?)", {int64_t{id}, int64_t{folder}});
        for (long ver = 1; ver <= versions; ++ver) {
            db.mlExecute(L"INSERT INTO Versions(DocumentID, Version, Comment, Size, LastSavedWith, ArchiveFile) "
                         L"VALUES(?, ?, ?, ?, ?, ?)",
                         {int64_t{id}, int64_t{ver}, std::wstring(L"v") + std::to_wstring(ver), int64_t{1000 + ver},
                          std::wstring(releases[(ver - 1) % 4]), std::to_wstring(id) + L"_" + std::to_wstring(ver)});
            // The first nine documents refer to nothing, so document 10 already has nine targets
            // to draw from.
            if (kind < 6 || id < 10)
                continue;
            unsigned refs = kind < 9 ? 3 + rng() % 6 : 1 + rng() % 2;
            for (unsigned r = 0; r < refs; ++r) {
                // A target is below id: it exists already, and no cycle can form.
                long target = 1 + static_cast<long>(rng() % (id - 1));
                db.mlExecute(L"INSERT OR IGNORE INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) "
                             L"SELECT ?, ?, DocumentID, FolderID, LatestVersion FROM Documents WHERE DocumentID = ?",
                             {int64_t{id}, int64_t{ver}, int64_t{target}});
            }
        }
        v.documents.emplace_back(id, folder);
    }
    db.mvCommit();
    return v;
}

void gvRemoveBenchVault(const GeneratedVault& vault)
{
    // SQLite may leave -wal and -shm files beside the database. Deleting one that is missing just
    // fails, but the folder can be removed only once it is empty.
    DeleteFileW(vault.file.c_str());
    DeleteFileW((vault.file + L"-wal").c_str());
    DeleteFileW((vault.file + L"-shm").c_str());
    RemoveDirectoryW(vault.file.substr(0, vault.file.rfind(L'\\')).c_str());
}
