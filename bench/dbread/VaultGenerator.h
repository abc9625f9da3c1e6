#pragma once
// The benchmark's vault: a database file of the vault schema filled with
// generated documents, versions and references.
#include <string>
#include <utility>
#include <vector>

struct GeneratedVault {
    std::wstring file;                                // the database file (Windows path)
    std::wstring connection;                          // its ODBC connection string
    std::vector<std::pair<long, long>> documents;     // document id, folder id
};

// Makes a vault of the given number of documents in the folder; throws on failure.
GeneratedVault gvGenerateBenchVault(const std::wstring& folder, size_t documents);
void gvRemoveBenchVault(const GeneratedVault& vault);
