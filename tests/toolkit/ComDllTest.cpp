/*
 * Loads real DLLs through ComDll and creates COM objects from them by path instead of by
 * registration. miLoad gives 0 on success, 1 when the path is relative or names no file, and 2 for
 * Iconvale.dll.
 */
#include <gtest/gtest.h>
#include <shlobj.h>
#include "ComDll.h"
#include "ComPtr.h"
#include "IconTestSupport.h"
#include "TestIconHandlerIds.h"

TEST(ComDll, CreatesObjectsFromADllNamedByPath)
{
    ComInit com;
    ComDll dll;
    wchar_t before[MAX_PATH] = {}, after[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_EQ(dll.miLoad(gsProgramFolder() + L"TestIconHandler.dll"), 0);
    ::GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(before, after);  // loading never moves the current directory

    ComPtr<IExtractIconW> icon;
    EXPECT_EQ(dll.mhCreateInstance(CLSID_TestIconHandler, IID_IExtractIconW, icon.PutVoid()), S_OK);
    EXPECT_TRUE(icon);
    EXPECT_EQ(dll.mhCreateInstance(CLSID_TestIconHandler, IID_IExtractIconW, nullptr), E_INVALIDARG);
    ComPtr<IUnknown> none;
    EXPECT_EQ(dll.mhCreateInstance(IID_IUnknown, IID_IUnknown, none.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    // The object goes before its DLL does, because its code lives there. The second unload then
    // finds nothing loaded.
    icon.Reset();
    EXPECT_TRUE(dll.mbUnload());
    EXPECT_FALSE(dll.mbUnload());
    EXPECT_EQ(dll.mhCreateInstance(CLSID_TestIconHandler, IID_IExtractIconW, icon.PutVoid()), E_UNEXPECTED);
}

TEST(ComDll, RefusesRelativePathsAndDllsWithoutClassObjects)
{
    ComDll dll;
    EXPECT_EQ(dll.miLoad(L"TestIconHandler.dll"), 1);
    EXPECT_EQ(dll.miLoad(gsProgramFolder() + L"NoSuch.dll"), 1);
    EXPECT_EQ(dll.miLoad(gsProgramFolder() + L"Iconvale.dll"), 2);
    EXPECT_FALSE(dll.mbUnload());
}
