// Icon ids for the search results of a generated vault: one icon cache looks
// up every result's file icon on one thread, as the record builders do. The
// results are the generator's documents (parts, assemblies and drawings, with
// the older extensions among them) in the vault's local view; every 20th is a
// document of a type whose icon handler gives each file its own icon, and its
// local file exists. Prints the time of the first and of a second pass, the
// image lists' images and memory, the process memory, the time the cache takes
// to go, and what taking the images out one at a time would cost.
// Run inside the build's Wine session (scripts/wine-run):
//   icons_bench [results]   (default 100000)
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "ComError.h"
#include "ComPtr.h"
#include "DPIHelper.h"
#include "IconCache.h"
#include "KvdSettings.h"
#include "TestFiles.h"
#include "TestIconHandlerIds.h"
#include "UniqueGdi.h"
#include "VaultGenerator.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.WorkingSetSize;
}

std::wstring ProgramFolder()
{
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

void SetClassesDefault(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr)
{
    ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The file types of the bench: the current CAD extensions with icons of the
// icon library, the older ones unregistered (the shell's icon of an empty file
// stands in), and the per-file type with the icon handler.
class BenchTypes {
public:
    BenchTypes()
    {
        const std::wstring library = ProgramFolder() + L"Iconvale.dll";
        const wchar_t* types[][3] = {{L"vtnprt", L"Bench.Part", L",1"},
                                     {L"vtnasm", L"Bench.Assembly", L",2"},
                                     {L"vtndrw", L"Bench.Drawing", L",3"}};
        for (auto& t : types) {
            SetClassesDefault(std::wstring(L".") + t[0], t[1]);
            SetClassesDefault(std::wstring(t[1]) + L"\\DefaultIcon", library + t[2]);
            m_keys.push_back(std::wstring(L".") + t[0]);
            m_keys.push_back(t[1]);
        }
        const std::wstring clsid = kTestIconHandlerClsid;
        SetClassesDefault(L".trvpic", L"Bench.Picture");
        SetClassesDefault(L"Bench.Picture\\shellex\\IconHandler", clsid);
        SetClassesDefault(L"CLSID\\" + clsid + L"\\InProcServer32", ProgramFolder() + L"TestIconHandler.dll");
        SetClassesDefault(L"CLSID\\" + clsid + L"\\InProcServer32", L"Both", L"ThreadingModel");
        m_keys.insert(m_keys.end(), {L".trvpic", L"Bench.Picture", L"CLSID\\" + clsid});
    }
    ~BenchTypes()
    {
        for (const std::wstring& key : m_keys)
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    }

private:
    std::vector<std::wstring> m_keys;
};

// Seconds to take n images of a list of that size out one at a time, first
// image first, as a list that frees its images singly would.
double OneAtATimeRemoval(int n, int size)
{
    HIMAGELIST list = ::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 0, 10);
    UniqueHIcon icon(::LoadIconW(nullptr, IDI_APPLICATION));
    for (int i = 0; i < n; ++i)
        ::ImageList_ReplaceIcon(list, -1, icon.Get());
    auto start = std::chrono::steady_clock::now();
    while (::ImageList_GetImageCount(list) > 0)
        ::ImageList_Remove(list, 0);
    double s = Seconds(start);
    ::ImageList_Destroy(list);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int results = argc > 1 ? static_cast<int>(wcstoul(argv[1], nullptr, 10)) : 100000;
    ComInit com;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"trv_iconbench_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);

    KvdViewSettings view;
    VaultGenResult generated;
    auto genStart = std::chrono::steady_clock::now();
    try {
        KvdCreateOptions create;
        create.msVaultName = L"IconBench" + std::to_wstring(::GetCurrentProcessId());
        create.msDataFolder = folder + L"\\data";
        create.msLocalViewFolder = folder + L"\\view";
        create.msLogin = L"bench";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = results;
        options.miFolders = results / 200 + 1;
        options.miMaxVersions = 1;
        options.mbWriteArchiveFiles = false;
        generated = gvGenerateVault(view, options);
    } catch (const ComError& e) {
        fwprintf(stderr, L"icons_bench: the vault could not be generated: %ls\n", e.Message().c_str());
        return 1;
    }
    wprintf(L"generated %zu documents in %.1f s\n", generated.mvDocuments.size(), Seconds(genStart));

    BenchTypes types;
    std::vector<std::wstring> paths;
    paths.reserve(generated.mvDocuments.size());
    int perFile = 0;
    for (size_t i = 0; i < generated.mvDocuments.size(); ++i) {
        const VaultGenDocument& d = generated.mvDocuments[i];
        std::wstring dir = view.msLocalViewFolder + L"\\F" + std::to_wstring(d.mlFolderID);
        std::wstring path = dir + L"\\" + d.msName;
        if (i % 20 == 19) {
            // The handler shows a file locked or shared with another icon.
            const wchar_t* state = (i / 20) % 3 == 1 ? L"-locked" : (i / 20) % 3 == 2 ? L"-shared" : L"";
            path = dir + L"\\" + d.msName.substr(0, d.msName.rfind(L'.')) + state + L".trvpic";
            ::CreateDirectoryW(dir.c_str(), nullptr);
            HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ::CloseHandle(file);
            ++perFile;
        }
        paths.push_back(std::move(path));
    }
    wprintf(L"%zu results, %d with per-file icons, %ls DPI %d\n", paths.size(), perFile,
            L"screen", CDPIHelper::get()->getDPI_OS());

    size_t memoryBefore = WorkingSet();
    auto cache = std::make_unique<IconCache>();
    std::set<int> ids;
    int failed = 0;
    double perFileSeconds = 0, slowest = 0;
    std::wstring slowestPath;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < paths.size(); ++i) {
        auto one = std::chrono::steady_clock::now();
        int id = cache->miGetFileIcon(0, paths[i], 0);
        double s = Seconds(one);
        if (i % 20 == 19)
            perFileSeconds += s;
        if (s > slowest) {
            slowest = s;
            slowestPath = paths[i];
        }
        failed += id == -1;
        ids.insert(id);
    }
    double first = Seconds(start);
    start = std::chrono::steady_clock::now();
    for (const std::wstring& path : paths)
        cache->miGetFileIcon(0, path, 0);
    double second = Seconds(start);
    wprintf(L"first pass: %.3f s (%.2f us per result), %zu distinct ids, %d without an icon\n", first,
            first * 1e6 / paths.size(), ids.size(), failed);
    wprintf(L"  of which the %d per-file icons: %.3f s; slowest lookup %.3f s (%ls)\n", perFile, perFileSeconds,
            slowest, slowestPath.c_str());
    wprintf(L"second pass: %.3f s (%.2f us per result)\n", second, second * 1e6 / paths.size());

    size_t listBytes = 0;
    int largest = 0, largestSize = 0;
    for (int size : {CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidSmallSystemIcon),
                     CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidLargeSystemIcon)}) {
        auto list = cache->mpoGetImageList(size);
        wprintf(L"image list %d px: %d images (%d ids), %.1f MB of pixels with its reserved slots\n", size,
                list->GetImageCount(), list->miGetIdCount(), list->mnGetImageBytes() / 1048576.0);
        listBytes += list->mnGetImageBytes();
        if (list->GetImageCount() > largest) {
            largest = list->GetImageCount();
            largestSize = size;
        }
    }
    wprintf(L"image lists together: %.1f MB; the working set grew by %.1f MB\n", listBytes / 1048576.0,
            (WorkingSet() - memoryBefore) / 1048576.0);

    start = std::chrono::steady_clock::now();
    cache.reset();
    wprintf(L"cache and lists freed in %.3f s\n", Seconds(start));
    int sample = std::min(largest, 2000);
    double single = OneAtATimeRemoval(sample, largestSize);
    wprintf(L"for comparison: %d images of %d px taken out one at a time: %.3f s\n", sample, largestSize, single);

    gvDeleteVaultView(view.msVaultName);
    gvRemoveTree(folder);
    return 0;
}
