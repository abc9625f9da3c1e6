/*
 * Drives IconCache with test file types, a test icon handler and the vault icon library, then
 * draws from its image lists and compares pixel colours. A lookup gives an icon id that holds for
 * the whole cache, while the images sit in one list per size, so the tests check ids and drawn
 * images separately. They cover how files come to share an id or get their own, overlay variants,
 * lists made late, use from several threads, and what stays in a list after its cache has gone.
 * The last test checks how the library's path is built from the registry.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include "ComPtr.h"
#include "DPIHelper.h"
#include "IconCache.h"
#include "IconLibrary.h"
#include "IconTestSupport.h"
#include "UniqueGdi.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);

// Members are built in this order and destroyed in reverse, so m_com is there before the file
// types and the folder and goes after them. A cache declared inside a test goes before all three.
// Small and Large follow the screen's DPI, so pixel positions are worked out from them instead of
// being fixed.
class IconCacheTest : public ::testing::Test {
protected:
    int Small() const { return CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidSmallSystemIcon); }
    int Large() const { return CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidLargeSystemIcon); }

    ComInit m_com;
    TestFileTypes m_types;
    TestFolder m_folder;
};

TEST_F(IconCacheTest, NamesWithoutExtensionGetTheUnknownIcon)
{
    IconCache cache;
    int unknown = cache.miGetUnknownIcon(0);
    ASSERT_NE(unknown, -1);
    // The three ways to have no extension: no dot, a dot with nothing after it, and a dot that
    // belongs to a folder name. The attribute and type name start with other values to show that
    // the lookup resets them.
    for (const wchar_t* path : {L"C:\\vault\\README", L"C:\\vault\\notes.", L"C:\\vault.d\\README"}) {
        int attribute = 7;
        std::wstring typeName = L"x";
        EXPECT_EQ(cache.miGetFileIcon(0, path, 0, &attribute, &typeName), unknown) << path;
        EXPECT_EQ(attribute, 0) << path;
        EXPECT_TRUE(typeName.empty()) << path;
    }
}

TEST_F(IconCacheTest, ExtensionsDifferingInCaseShareOneId)
{
    IconCache cache;
    std::wstring typeName;
    int upper = cache.miGetFileIcon(0, m_folder.Path() + L"\\A.TRVTYPE", 0, nullptr, &typeName);
    // The folder, the file name and the view differ as well as the case, so the extension alone
    // decides the id.
    int lower = cache.miGetFileIcon(3, m_folder.Path() + L"\\other\\b.trvtype", 0);
    ASSERT_NE(upper, -1);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(typeName, L"Traviso Test Document");
    auto list = cache.mpoGetImageList(Small());
    ASSERT_TRUE(list);
    EXPECT_TRUE(gbNear(gnDrawnPixel(*list, upper, Small() / 2, Small() / 2), RGB(0, 255, 0)));
}

TEST_F(IconCacheTest, PerFileIconsGetOneIdPerPathKeptPerView)
{
    IconCache cache;
    std::wstring a = m_folder.File(L"a.trvhnd"), b = m_folder.File(L"b.trvhnd");
    int attribute = 0;
    int idA = cache.miGetFileIcon(1, a, 0, &attribute);
    int idB = cache.miGetFileIcon(1, b, 0);
    ASSERT_NE(idA, -1);
    ASSERT_NE(idB, -1);
    EXPECT_NE(idA, idB);
    // The attribute is also kept with the id, so it can be asked for later without the path.
    EXPECT_EQ(attribute, 2);
    EXPECT_EQ(cache.miGetIconAttribute(idA), 2);
    EXPECT_EQ(cache.miGetFileIcon(1, a, 0), idA);
    // Another view finds the path's record of the first view.
    EXPECT_EQ(cache.miGetFileIcon(2, a, 0), idA);
    // b's images are copies of a's (one location of the handler); a locked
    // file's location differs and is extracted on its own.
    int locked = cache.miGetFileIcon(1, m_folder.File(L"c-locked.trvhnd"), 0);
    EXPECT_NE(locked, -1);
    // One lookup fills the lists of both system sizes, so each is checked under the same id.
    for (int size : {Small(), Large()}) {
        auto list = cache.mpoGetImageList(size);
        EXPECT_TRUE(gbNear(gnDrawnPixel(*list, idA, size / 2, size / 2), RGB(0, 0, 255))) << size;
        EXPECT_TRUE(gbNear(gnDrawnPixel(*list, idB, size / 2, size / 2), RGB(0, 0, 255))) << size;
        EXPECT_TRUE(gbNear(gnDrawnPixel(*list, locked, size / 2, size / 2), RGB(255, 0, 0))) << size;
    }
}

TEST_F(IconCacheTest, OverlayVariantsHaveDistinctIdsAndShowTheOverlay)
{
    IconCache cache;
    std::wstring path = m_folder.Path() + L"\\a.trvtype";
    int plain = cache.miGetFileIcon(0, path, 0);
    // Kind 0 is the plain icon, and each further kind is compared with all those before it.
    int ids[IconCache::kOverlayKinds] = {plain};
    for (int kind = 1; kind < IconCache::kOverlayKinds; ++kind) {
        ids[kind] = cache.miGetFileIcon(0, path, kind);
        ASSERT_NE(ids[kind], -1) << kind;
        for (int other = 0; other < kind; ++other)
            EXPECT_NE(ids[kind], ids[other]) << kind << " " << other;
        EXPECT_EQ(cache.miGetFileIcon(0, path, kind), ids[kind]);
    }
    // Kinds run from 0 to 4, so 5 is the first one refused.
    EXPECT_EQ(cache.miGetFileIcon(0, path, 5), -1);
    // The shortcut overlay sits in the lower left corner over the green icon.
    auto list = cache.mpoGetImageList(Large());
    // With a large icon of 32 pixels, corner is 4 and centre 16: the overlay is looked for at (4,
    // 26), and the point (20, 4) in the upper right must still be green.
    int corner = Large() / 8, centre = Large() / 2;
    EXPECT_TRUE(gbNear(gnDrawnPixel(*list, plain, corner, Large() - corner - 2), RGB(0, 255, 0)));
    EXPECT_FALSE(gbNear(gnDrawnPixel(*list, ids[4], corner, Large() - corner - 2), RGB(0, 255, 0)));
    EXPECT_TRUE(gbNear(gnDrawnPixel(*list, ids[4], centre + corner, corner), RGB(0, 255, 0)));
    // A vault icon's variant is made from the icon already loaded.
    int computer = cache.miGetVaultIcon(128, 0);
    int sharedComputer = cache.miGetVaultIcon(128, 1);
    EXPECT_NE(computer, -1);
    EXPECT_NE(sharedComputer, -1);
    EXPECT_NE(sharedComputer, computer);
    // Making the variant leaves the plain icon's id as it was.
    EXPECT_EQ(cache.miGetVaultIcon(128, 0), computer);
}

TEST_F(IconCacheTest, ListMadeLateHoldsNoEarlierImages)
{
    IconCache cache;
    int id = cache.miGetFileIcon(0, m_folder.Path() + L"\\a.trvtype", 0);
    ASSERT_NE(id, -1);
    auto late = cache.mpoGetImageList(20);
    ASSERT_TRUE(late);
    // An id is valid for the whole cache, but a list made after the lookup is not filled in
    // afterwards: it starts empty, and drawing the id from it shows nothing.
    EXPECT_EQ(late->GetImageCount(), 0);
    EXPECT_TRUE(gbDrawsNothing(*late, id));
    EXPECT_EQ(cache.mpoGetImageList(20), late);  // shared, not made again
}

TEST_F(IconCacheTest, OverlayVariantAfterAListOfAnotherSizeWasMade)
{
    IconCache cache;
    std::wstring path = m_folder.Path() + L"\\a.trvtype";
    int plain = cache.miGetFileIcon(0, path, 0);
    auto late = cache.mpoGetImageList(20);  // a window asks for a size of its own
    // The id is older than the new list, which has no image for it. The variant must still be made
    // from the sizes that have one, rather than fail because one list lacks it.
    int shared = cache.miGetFileIcon(0, path, 1);
    EXPECT_NE(plain, -1);
    EXPECT_NE(shared, -1);
    EXPECT_NE(shared, plain);
    EXPECT_FALSE(gbDrawsNothing(*cache.mpoGetImageList(Small()), shared));
}

TEST_F(IconCacheTest, LookupsFromSeveralThreadsAgree)
{
    IconCache cache;
    std::vector<std::wstring> paths;
    // Of each four paths, one is a file with an icon of its own, one has the type .TRVTYPE and two
    // have .trvidx. The 40 paths thus mix 10 separate files with 30 lookups that share two
    // extensions, so the threads meet both on new and on known icons.
    for (int i = 0; i < 40; ++i)
        paths.push_back(i % 4 == 3 ? m_folder.File(L"f" + std::to_wstring(i) + L".trvhnd")
                                   : m_folder.Path() + (i % 2 ? L"\\p.TRVTYPE" : L"\\q.trvidx"));
    // Each thread writes to its own vector, so the results need no lock; only the cache is shared.
    std::vector<int> ids[3];
    std::thread workers[3];
    for (int t = 0; t < 3; ++t)
        workers[t] = std::thread([&, t] {
            ComInit com(COINIT_MULTITHREADED);
            // Even rounds ask for the plain icon and odd rounds for overlay kind 1, which gives
            // 200 ids per thread.
            for (int round = 0; round < 5; ++round)
                for (const std::wstring& path : paths)
                    ids[t].push_back(cache.miGetFileIcon(0, path, round % 2));
        });
    for (std::thread& w : workers)
        w.join();
    // The order in which ids are handed out may change from run to run, so the threads are
    // compared with each other and not with fixed numbers.
    for (int t = 1; t < 3; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    EXPECT_EQ(std::count(ids[0].begin(), ids[0].end(), -1), 0);
    EXPECT_EQ(cache.miGetFileIcon(0, paths[0], 0), ids[0][0]);
}

TEST_F(IconCacheTest, IdPlacedBeyondTheListsIdsLeavesBlankImagesBetween)
{
    IconCache cache;
    // The argument is the icon's attribute, not the id wanted; the two agree here because a new
    // cache counts its ids from 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cache.miNewIconId(i), i);
    UniqueHIcon red(ghSolidIcon(RGB(255, 0, 0), 20)), blue(ghSolidIcon(RGB(0, 0, 255), 20));
    for (int id = 0; id < 3; ++id)
        ASSERT_TRUE(cache.mbSetImage(id, red.Get(), 20));
    auto list = cache.mpoGetImageList(20);
    ASSERT_EQ(list->miGetIdCount(), 3);
    // The list holds ids 0 to 2. Placing 7 first fills 3 to 6 with blanks, which makes 3 + 4 + 1 =
    // 8 images; without the blanks the new image would land under the wrong id.
    ASSERT_TRUE(cache.mbSetImage(7, blue.Get(), 20));
    EXPECT_EQ(list->miGetIdCount(), 8);
    EXPECT_EQ(list->GetImageCount(), 8);
    for (int id = 3; id < 7; ++id)
        EXPECT_TRUE(gbDrawsNothing(*list, id)) << id;
    EXPECT_TRUE(gbNear(gnDrawnPixel(*list, 7, 10, 10), RGB(0, 0, 255)));
    EXPECT_TRUE(gbNear(gnDrawnPixel(*list, 2, 10, 10), RGB(255, 0, 0)));
    EXPECT_EQ(cache.miGetIconAttribute(5), 5);
    // An id that was not handed out has attribute 0 instead of causing an error.
    EXPECT_EQ(cache.miGetIconAttribute(99), 0);
}

TEST_F(IconCacheTest, CallerIconAddedAgainKeepsItsIdAndTakesTheNewImage)
{
    IconCache cache;
    UniqueHIcon red(ghSolidIcon(RGB(255, 0, 0), 16)), blue(ghSolidIcon(RGB(0, 0, 255), 16));
    int first = cache.miAddIcon(red.Get(), 42, 16);
    ASSERT_NE(first, -1);
    // The number 42 is the caller's key: the same key keeps its id and only the image changes, so
    // the pixel below is blue. Another key gets another id, even for an icon already added.
    EXPECT_EQ(cache.miAddIcon(blue.Get(), 42, 16), first);
    EXPECT_NE(cache.miAddIcon(red.Get(), 43, 16), first);
    EXPECT_TRUE(gbNear(gnDrawnPixel(*cache.mpoGetImageList(16), first, 8, 8), RGB(0, 0, 255)));
    EXPECT_EQ(cache.miAddIcon(nullptr, 44, 16), -1);
}

TEST_F(IconCacheTest, DestructionRemovesOnlyTheShellIconsIds)
{
    // Declared outside the block so that the list outlives the cache, as it does when a window
    // still holds it.
    std::shared_ptr<IconImageList> list;
    int typeIndex = -1;
    int shellType = -1, shellFile = -1, vault = -1, caller = -1, unknown = -1;
    {
        IconCache cache;
        shellType = cache.miGetFileIcon(0, m_folder.Path() + L"\\a.trvtype", 0);
        shellFile = cache.miGetFileIcon(0, m_folder.File(L"a.trvhnd"), 0);
        vault = cache.miGetVaultIcon(121, 0);
        unknown = cache.miGetFileIcon(0, L"C:\\README", 0);
        UniqueHIcon red(ghSolidIcon(RGB(255, 0, 0), Small()));
        caller = cache.miAddIcon(red.Get(), 1, Small());
        list = cache.mpoGetImageList(Small());
        ASSERT_TRUE(shellType != -1 && shellFile != -1 && vault != -1 && caller != -1 && unknown != -1);
        // The index is the image's place in the list, while the id is the number callers use. It
        // is noted now because the id no longer leads to it once the cache has gone.
        typeIndex = list->miGetIndex(shellType);
        EXPECT_GE(typeIndex, 0);
    }
    // The window's list lives on; the shell icons' ids are gone from it.
    EXPECT_EQ(list->miGetIndex(shellType), -1);
    EXPECT_EQ(list->miGetIndex(shellFile), -1);
    EXPECT_TRUE(gbDrawsNothing(*list, shellType));
    EXPECT_GE(list->miGetIndex(vault), 0);
    EXPECT_GE(list->miGetIndex(unknown), 0);
    EXPECT_GE(list->miGetIndex(caller), 0);
    // A freed index is taken again by the next add.
    UniqueHIcon blue(ghSolidIcon(RGB(0, 0, 255), Small()));
    int count = list->GetImageCount();
    // The new icon goes into the place the type's icon left, so the image count stays the same.
    EXPECT_EQ(list->miGetIndex(list->miAddIcon(blue.Get())), typeIndex);
    EXPECT_EQ(list->GetImageCount(), count);
}

TEST_F(IconCacheTest, VaultIconsComeFromBothLibraryCopies)
{
    IconCache cache;
    // 851 is a PNG image of the vault client's copy, 986 an icon of the cache's own.
    int unknown = cache.miGetVaultIcon(851, 0);
    int arrow = cache.miGetVaultIcon(986, 0);
    int folder = cache.miGetVaultIcon(121, 0);
    EXPECT_NE(unknown, -1);
    EXPECT_NE(arrow, -1);
    EXPECT_NE(folder, -1);
    EXPECT_EQ(cache.miGetVaultIcon(851, 0), unknown);
    // A missing icon number gives -1 and does not fall back to the unknown icon.
    EXPECT_EQ(cache.miGetVaultIcon(9999, 0), -1);  // not in the library
    auto list = cache.mpoGetImageList(Large());
    EXPECT_FALSE(gbDrawsNothing(*list, folder));

    std::wstring path = gsGetIconDllPath();
    EXPECT_TRUE(gbIsAbsolutePath(path)) << "the build's registration sets the vault client's Location";
    UniqueHIcon named(ghLoadVaultIconByName(L"PNG_TRVT", e_korvidSmallSystemIcon));
    EXPECT_TRUE(named);
    EXPECT_FALSE(UniqueHIcon(ghLoadVaultIconByName(L"PNG_NO_SUCH_ICON", 3)));
}

TEST_F(IconCacheTest, MissingIconLibraryGivesMinusOneAfterTheRepairAttempt)
{
    // The path is absolute, but no such file is in the folder yet. The unknown icon comes from the
    // same library, so names without an extension get -1 too.
    IconCache missing(m_folder.Path() + L"\\Iconvale.dll");
    EXPECT_EQ(missing.miGetVaultIcon(851, 0), -1);
    EXPECT_EQ(missing.miGetUnknownIcon(0), -1);
    EXPECT_EQ(missing.miGetFileIcon(0, L"C:\\README", 0), -1);

    // A bare name is never searched for, not even in the current directory.
    wchar_t old[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, old);
    ::CopyFileW((gsProgramFolder() + L"Iconvale.dll").c_str(), (m_folder.Path() + L"\\Iconvale.dll").c_str(), FALSE);
    ::SetCurrentDirectoryW(m_folder.Path().c_str());
    // The library now lies in the current directory, where a search by bare name would find it, so
    // -1 shows that no such search took place.
    IconCache relative(L"Iconvale.dll");
    int id = relative.miGetVaultIcon(986, 0);
    ::SetCurrentDirectoryW(old);
    EXPECT_EQ(id, -1);
}
}  // namespace

TEST(IconLibraryPath, LocationFolderWithOrWithoutBackslash)
{
    // The process id gives each run a key of its own, so runs at the same time do not disturb each
    // other.
    const std::wstring key = L"Software\\TravisoTests\\IconPath" + std::to_wstring(::GetCurrentProcessId());
    auto set = [&](const std::wstring& value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Location", REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // With no value stored yet, the result is the bare file name, which IconCache refuses to load.
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, key.c_str()), L"Iconvale.dll");
    set(L"C:\\Korvid");
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, key.c_str()), L"C:\\Korvid\\Iconvale.dll");
    set(L"C:\\Korvid\\");
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, key.c_str()), L"C:\\Korvid\\Iconvale.dll");
    set(L"C:\\" + std::wstring(300, L'x'));
    // A folder of over 300 characters does not fit in MAX_PATH, which is 260, and is treated like
    // a missing value instead of being cut short.
    EXPECT_EQ(gsGetIconDllPathFrom(HKEY_CURRENT_USER, key.c_str()), L"Iconvale.dll");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}
