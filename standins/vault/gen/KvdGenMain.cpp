// Makes a vault for tests, demos and benchmarks:
//   KvdGen <vault name> <data folder> <local view folder> [options]
//   --documents N  --seed N  --folders N  --versions N  --cycles N  --login NAME
//   --api N (the vault's API major version)
//   --write-files | --defer-files | --no-files (archive files now, on first use, none;
//   the default defers them above 5000 documents)
#include <windows.h>
#include <cstdio>
#include <optional>
#include <string>
#include "ComError.h"
#include "VaultGenerator.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fwprintf(stderr, L"usage: KvdGen <vault name> <data folder> <local view folder> [--documents N] [--seed N] "
                         L"[--folders N] [--versions N] [--cycles N] [--login NAME] [--api N] [--write-files|--defer-files|--no-files]\n");
        return 2;
    }
    KvdCreateOptions create;
    create.msVaultName = argv[1];
    create.msDataFolder = argv[2];
    create.msLocalViewFolder = argv[3];
    create.msLogin = L"admin";
    VaultGenOptions gen;
    std::optional<VaultGenOptions::ArchiveFiles> files;
    for (int i = 4; i < argc; ++i) {
        std::wstring a = argv[i];
        auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        if (a == L"--documents") gen.miDocuments = _wtoi(next().c_str());
        else if (a == L"--seed") gen.muSeed = static_cast<uint32_t>(_wtoi(next().c_str()));
        else if (a == L"--folders") gen.miFolders = _wtoi(next().c_str());
        else if (a == L"--versions") gen.miMaxVersions = _wtoi(next().c_str());
        else if (a == L"--cycles") gen.miCycles = _wtoi(next().c_str());
        else if (a == L"--login") create.msLogin = next();
        else if (a == L"--api") create.miApiMajor = _wtoi(next().c_str());
        else if (a == L"--no-files") files = VaultGenOptions::ArchiveFiles::None;
        else if (a == L"--write-files") files = VaultGenOptions::ArchiveFiles::Write;
        else if (a == L"--defer-files") files = VaultGenOptions::ArchiveFiles::Deferred;
        else {
            fwprintf(stderr, L"KvdGen: unknown option %ls\n", a.c_str());
            return 2;
        }
    }
    // Big vaults keep their archive files with the versions until first use.
    gen.meArchiveFiles = files ? *files : gen.miDocuments > 5000 ? VaultGenOptions::ArchiveFiles::Deferred
                                                                 : VaultGenOptions::ArchiveFiles::Write;
    try {
        DWORD start = GetTickCount();
        KvdViewSettings view = gvCreateVault(create);
        VaultGenResult r = gvGenerateVault(view, gen);
        wprintf(L"vault '%ls': %u documents, %I64d versions, %I64d references, %I64d archive files in %.1f s\n",
                view.msVaultName.c_str(), static_cast<unsigned>(r.mvDocuments.size()), r.mlVersions, r.mlReferences,
                r.mlFiles, (GetTickCount() - start) / 1000.0);
        return 0;
    } catch (const ComError& e) {
        fwprintf(stderr, L"KvdGen: %ls (0x%08X)\n", e.GetLabel().c_str(), static_cast<unsigned>(e.GetErrorCode()));
        return 1;
    }
}
