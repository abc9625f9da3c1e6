/*
 * Runs the registry wrappers and SettingsData against the real Windows registry. The fixtures work
 * below keys named after the process id and delete them before and after each test, so leftovers
 * of a broken run do not count. Values are stored raw and read through the typed getters, and
 * trees are built and deleted through the wrappers, with plain API calls as a cross-check. Tests
 * that need to write below HKEY_LOCAL_MACHINE skip themselves when they may not.
 */
#include <gtest/gtest.h>
#include "util/KazRegistry.h"
#include "util/Registry.h"
#include "util/SettingsData.h"

namespace {

// The process id keeps test programs that run at the same time out of each other's keys.
std::wstring privateName()
{
    return L"TravisoUtilTest-" + std::to_wstring(::GetCurrentProcessId());
}

// A private key below HKEY_CURRENT_USER\Software, removed before and after.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        // The last argument asks for the key to be created if absent; it is, after the delete
        // above.
        ASSERT_TRUE(reg.mbOpenCurrentUser(path.c_str(), KEY_ALL_ACCESS, true));
    }
    void TearDown() override
    {
        reg.mbClose();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
    // Stores any type with any byte count, so that tests can make values the typed setters would
    // not. A failed assertion here leaves just this helper, not the calling test.
    void setRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_TRUE(reg.mbSetValue(name, data, size, type));
    }

    std::wstring path = L"Software\\" + privateName();
    KazRegistry reg;
};

TEST_F(RegistryTest, DwordReads)
{
    // Stored with the high byte first, so the read must give 0x12345678; taken as a native DWORD
    // it would be 0x78563412.
    const BYTE big[] = {0x12, 0x34, 0x56, 0x78};
    const DWORD plain = 0xCAFEF00D;
    const BYTE two[] = {1, 2};
    const DWORD eight[] = {1, 2};
    setRaw(L"big", REG_DWORD_BIG_ENDIAN, big, 4);
    setRaw(L"plain", REG_DWORD, &plain, 4);
    setRaw(L"bin", REG_BINARY, big, 4);
    setRaw(L"short", REG_DWORD, two, 2);
    setRaw(L"long", REG_DWORD, eight, 8);
    // L"1" with its terminator is exactly 4 bytes: the size fits a DWORD and only the type is
    // wrong. "short" and "long" are the opposite case.
    setRaw(L"text", REG_SZ, L"1", 4);

    DWORD v = 0;
    EXPECT_TRUE(reg.mbGetDWORD(L"big", v));
    EXPECT_EQ(0x12345678u, v);
    EXPECT_TRUE(reg.mbGetDWORD(L"plain", v));
    EXPECT_EQ(plain, v);
    for (const wchar_t* name : {L"bin", L"short", L"long", L"text", L"missing"}) {
        // A marker value: a failed read must leave the caller's variable as it was.
        v = 77;
        EXPECT_FALSE(reg.mbGetDWORD(name, v)) << name;
        EXPECT_EQ(77u, v) << name;
    }
    // "missing" comes last in the loop, so its error is the one still held.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, reg.miGetLastError());
}

TEST_F(RegistryTest, StringReads)
{
    // Stored without terminators: even and odd byte counts.
    setRaw(L"noterm", REG_SZ, L"abcdef", 6 * sizeof(wchar_t));
    // Five bytes are two whole characters and half of a third.
    const BYTE odd[] = {'x', 0, 'y', 0, 'z'};
    setRaw(L"odd", REG_SZ, odd, sizeof odd);
    // A string value of zero bytes is valid and reads as empty text, not as a failure.
    setRaw(L"empty", REG_SZ, nullptr, 0);
    std::wstring expand = L"%TEMP%\\sub";
    setRaw(L"expand", REG_EXPAND_SZ, expand.c_str(), static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t)));
    const BYTE bin[] = {'a', 0, 0, 0};
    setRaw(L"bin", REG_BINARY, bin, sizeof bin);
    const DWORD dw = 5;
    setRaw(L"dword", REG_DWORD, &dw, 4);

    std::wstring s = L"unchanged";
    EXPECT_TRUE(reg.mbGetString(L"noterm", s));
    EXPECT_EQ(L"abcdef", s);
    EXPECT_TRUE(reg.mbGetString(L"odd", s));
    EXPECT_EQ(L"xy", s.substr(0, 2));
    // What becomes of the lone fifth byte is left open: a third character may appear or not, but
    // nothing beyond it.
    EXPECT_LE(s.size(), 3u);
    EXPECT_TRUE(reg.mbGetString(L"empty", s));
    EXPECT_EQ(L"", s);

    wchar_t temp[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    ASSERT_NE(L'\0', temp[0]);
    EXPECT_TRUE(reg.mbGetString(L"expand", s));
    // The variable is expanded by the read, so the caller gets the finished path.
    EXPECT_EQ(std::wstring(temp) + L"\\sub", s);

    s = L"unchanged";
    EXPECT_FALSE(reg.mbGetString(L"bin", s));
    EXPECT_FALSE(reg.mbGetString(L"dword", s));
    EXPECT_FALSE(reg.mbGetString(L"missing", s));
    EXPECT_EQ(L"unchanged", s);

    EXPECT_TRUE(reg.mbSetString(L"roundtrip", L"caf\u00E9 \u4E2D"));
    DWORD type = 0, size = 0;
    // Without a buffer the query reports just type and size.
    EXPECT_TRUE(reg.mbQueryValue(L"roundtrip", &type, &size, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // Six characters and the terminator make 7, so mbSetString stores the terminator too.
    EXPECT_EQ(7 * sizeof(wchar_t), size);  // terminator included
    EXPECT_TRUE(reg.mbGetString(L"roundtrip", s));
    EXPECT_EQ(L"caf\u00E9 \u4E2D", s);
}

TEST_F(RegistryTest, PlainRegistryHolderReadsAndWrites)
{
    setRaw(L"noterm", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    Registry holder;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE,
                                             holder.mphPutKey()));
    std::wstring s;
    EXPECT_TRUE(holder.mbGetString(L"noterm", s));
    EXPECT_EQ(L"abc", s);
    EXPECT_TRUE(holder.mbSetString(L"written", L"value"));
    EXPECT_FALSE(holder.mbGetString(L"missing", s));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, holder.miGetLastError());
    holder.mvClose();
    // A closed holder fails the read instead of using the old handle.
    EXPECT_FALSE(holder.mbGetString(L"noterm", s));
    // Read through the fixture's own handle, which shows the value reached the registry key.
    EXPECT_TRUE(reg.mbGetString(L"written", s));
    EXPECT_EQ(L"value", s);
}

TEST_F(RegistryTest, SubKeysEnumerateOpenAndCount)
{
    EXPECT_EQ(0, reg.miGetSubKeyCount());
    KazRegistry child;
    ASSERT_TRUE(child.mbOpen(reg.mhGetKey(), L"b", KEY_ALL_ACCESS, true));
    // The second open on the same object replaces the key "b" it held.
    ASSERT_TRUE(child.mbOpen(reg.mhGetKey(), L"a", KEY_ALL_ACCESS, true));
    child.mbClose();
    EXPECT_EQ(2, reg.miGetSubKeyCount());
    std::wstring n0, n1, cls;
    FILETIME written = {};
    EXPECT_TRUE(reg.mbEnumKey(0, &n0, &cls, &written));
    EXPECT_TRUE(reg.mbEnumKey(1, &n1));
    // "b" was created first but is expected second: the subkeys come back in name order.
    EXPECT_EQ(L"ab", n0 + n1);
    EXPECT_NE(0u, written.dwLowDateTime | written.dwHighDateTime);
    // Index 2 is one past the end; the name pointer may be null.
    EXPECT_FALSE(reg.mbEnumKey(2, nullptr));
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, reg.miGetLastError());

    KazRegistry walker;
    ASSERT_TRUE(walker.mbOpenCurrentUserSoftware(privateName().c_str(), L"a", KEY_ALL_ACCESS, false));
    // Moves the object itself down to the new subkey, so the value "v" is written in "deeper".
    EXPECT_TRUE(walker.mbOpenSubKey(L"deeper", KEY_ALL_ACCESS, true));
    EXPECT_TRUE(walker.mbSetString(L"v", L"1"));
    EXPECT_FALSE(walker.mbOpenSubKey(L"absent", KEY_READ, false));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, walker.miGetLastError());
    std::wstring s;
    EXPECT_TRUE(walker.mbGetString(L"v", s));  // still the held key
    EXPECT_TRUE(walker.mbClose());
    // Closing with no key held counts as success.
    EXPECT_TRUE(walker.mbClose());
    // -1 tells "no key held" from the 0 of a key without subkeys.
    EXPECT_EQ(-1, walker.miGetSubKeyCount());

    KazRegistry missing;
    EXPECT_FALSE(missing.mbOpenCurrentUserSoftware(privateName().c_str(), L"nope", KEY_READ, false));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.miGetLastError());
    EXPECT_EQ(nullptr, missing.mhGetKey());
}

TEST_F(RegistryTest, DeleteKeyRemovesANestedTree)
{
    KazRegistry k;
    // One open call creates every missing level of the path.
    for (const wchar_t* sub : {L"tree\\a\\a1\\a11", L"tree\\a\\a2", L"tree\\b", L"tree\\c\\c1", L"keep"})
        ASSERT_TRUE(k.mbOpen(reg.mhGetKey(), sub, KEY_ALL_ACCESS, true)) << sub;
    k.mbClose();
    EXPECT_TRUE(reg.mbDeleteKey(L"tree"));
    EXPECT_FALSE(k.mbOpen(reg.mhGetKey(), L"tree", KEY_READ, false));
    // Only "keep" is left, so the delete did not touch the siblings of "tree".
    EXPECT_EQ(1, reg.miGetSubKeyCount());
    EXPECT_FALSE(reg.mbDeleteKey(L"tree"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, reg.miGetLastError());
    // To the registry an empty subkey name means the held key itself; it is refused, and "keep" is
    // still there.
    EXPECT_FALSE(reg.mbDeleteKey(L""));
    EXPECT_EQ(1, reg.miGetSubKeyCount());
}

// A symbolic link key whose target does not exist: it is enumerated, but it
// can be neither opened nor deleted by its name.
bool createDanglingLink(HKEY parent, const wchar_t* sub)
{
    // A key becomes a link when it is created with this option; the target is then set as a value.
    HKEY link = nullptr;
    if (::RegCreateKeyExW(parent, sub, 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                          nullptr, &link, nullptr) != ERROR_SUCCESS)
        return false;
    // A link target is a native path, in which \Registry\Machine stands for HKEY_LOCAL_MACHINE. It
    // is stored without a terminator.
    const std::wstring target = L"\\Registry\\Machine\\Software\\" + privateName() + L"-absent";
    LONG r = ::RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                              reinterpret_cast<const BYTE*>(target.c_str()),
                              static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    ::RegCloseKey(link);
    return r == ERROR_SUCCESS;
}

void deleteLink(HKEY parent, const wchar_t* sub)
{
    using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
    // NtDeleteKey works on an open handle. RegDeleteKeyW takes a name, and a name would be
    // followed through the link to its absent target.
    auto ntDeleteKey = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link = nullptr;
    // REG_OPTION_OPEN_LINK opens the link key itself rather than its target.
    if (ntDeleteKey && ::RegOpenKeyExW(parent, sub, REG_OPTION_OPEN_LINK, DELETE, &link) == ERROR_SUCCESS) {
        ntDeleteKey(link);
        ::RegCloseKey(link);
    }
}

TEST_F(RegistryTest, DeleteKeySkipsAStuckSubkeyAndThenFails)
{
    KazRegistry k;
    for (const wchar_t* sub : {L"tree\\a\\a1", L"tree\\m", L"tree\\z\\z1"})
        ASSERT_TRUE(k.mbOpen(reg.mhGetKey(), sub, KEY_ALL_ACCESS, true));
    k.mbClose();
    const std::wstring stuck = path + L"\\tree\\m\\stuck";
    // Removes the link on every way out of the test, also after a skip or a failed assertion.
    // Locals are destroyed before TearDown runs, so the tree deletion there no longer meets the
    // link.
    struct Cleanup {
        std::wstring key;
        ~Cleanup() { deleteLink(HKEY_CURRENT_USER, key.c_str()); }
    } cleanup{stuck};
    // The second test runs only if the link was made. If the link can be deleted by name after
    // all, it is no obstacle and the test has nothing to show.
    if (!createDanglingLink(HKEY_CURRENT_USER, stuck.c_str())
        || ::RegDeleteKeyW(HKEY_CURRENT_USER, stuck.c_str()) == ERROR_SUCCESS)
        GTEST_SKIP() << "no undeletable key can be made here";

    EXPECT_FALSE(reg.mbDeleteKey(L"tree"));
    // Everything around the stuck key went; the stuck key and its parents remain.
    ASSERT_TRUE(k.mbOpen(reg.mhGetKey(), L"tree", KEY_READ, false));
    // "a" and "z" are both gone although "m" lies between them, so the delete went on past the
    // failure and reported it at the end.
    EXPECT_EQ(1, k.miGetSubKeyCount());
    std::wstring name;
    EXPECT_TRUE(k.mbEnumKey(0, &name));
    EXPECT_EQ(L"m", name);
    ASSERT_TRUE(k.mbOpenSubKey(L"m", KEY_READ, false));
    EXPECT_EQ(1, k.miGetSubKeyCount());
    k.mbClose();

    deleteLink(HKEY_CURRENT_USER, stuck.c_str());
    // With the link out of the way, the same call finishes the rest.
    EXPECT_TRUE(reg.mbDeleteKey(L"tree"));
}

TEST(RegistryView, OtherValuesMeanTheDefaultView)
{
    KazRegistry k;
    // 1 is the 64-bit and 2 the 32-bit view, as the view tests below use them; anything else is
    // stored as 0.
    for (int v : {1, 2}) {
        k.mvSetView(v);
        EXPECT_EQ(v, k.miGetView());
    }
    for (int v : {0, 3, -1}) {
        k.mvSetView(v);
        EXPECT_EQ(0, k.miGetView());
    }
}

// The views only differ below HKEY_LOCAL_MACHINE\Software, so this test uses
// a private key there, removed before and after in both views.
class RegistryViewTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    void clean()
    {
        // Each view has its own Software key, so one delete would miss the other. If the key
        // cannot be opened for writing, the view is passed over.
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HKEY sw = nullptr;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &sw) == ERROR_SUCCESS) {
                ::RegDeleteTreeW(sw, name.c_str());
                ::RegCloseKey(sw);
            }
        }
    }
    bool existsIn(int view, const std::wstring& sub)
    {
        KazRegistry k;
        // The view must be set before the open. Creation is off, so that asking for a key does not
        // make it.
        k.mvSetView(view);
        return k.mbOpenLocalMachine((L"Software\\" + sub).c_str(), KEY_READ, false);
    }
    std::wstring name = privateName();
};

TEST_F(RegistryViewTest, ViewsOpenTheirOwnSoftwareKeys)
{
    KazRegistry k32;
    k32.mvSetView(2);
    // The first write also finds out whether the account has the rights; after it, failures are
    // real ones.
    if (!k32.mbOpenLocalMachineSoftware(name.c_str(), L"only32", KEY_ALL_ACCESS, true))
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    k32.mbClose();
    KazRegistry k64;
    k64.mvSetView(1);
    ASSERT_TRUE(k64.mbOpenLocalMachineSoftware(name.c_str(), L"only64", KEY_ALL_ACCESS, true));
    k64.mbClose();

    EXPECT_TRUE(existsIn(2, name + L"\\only32"));
    EXPECT_FALSE(existsIn(1, name + L"\\only32"));
    EXPECT_TRUE(existsIn(1, name + L"\\only64"));
    EXPECT_FALSE(existsIn(2, name + L"\\only64"));
    // This program is a 64-bit build: its default view is the 64-bit one.
    EXPECT_TRUE(existsIn(0, name + L"\\only64"));

    // A subkey is opened (or created) in the object's view, also when the held
    // key lies above the point where the views part.
    ASSERT_TRUE(k32.mbOpen(HKEY_LOCAL_MACHINE, nullptr, KEY_ALL_ACCESS, false));
    EXPECT_TRUE(k32.mbOpenSubKey((L"Software\\" + name + L"\\only32").c_str(), KEY_READ, false));
    // Opened anew because the successful mbOpenSubKey moved k32 down to "only32".
    ASSERT_TRUE(k32.mbOpen(HKEY_LOCAL_MACHINE, nullptr, KEY_ALL_ACCESS, false));
    EXPECT_TRUE(k32.mbOpenSubKey((L"Software\\" + name + L"\\new32").c_str(), KEY_ALL_ACCESS, true));
    EXPECT_TRUE(existsIn(2, name + L"\\new32"));
    EXPECT_FALSE(existsIn(1, name + L"\\new32"));
}

TEST_F(RegistryViewTest, RecursiveDeleteStaysInTheChosenView)
{
    for (int view : {1, 2}) {
        KazRegistry k;
        k.mvSetView(view);
        if (!k.mbOpenLocalMachineSoftware(name.c_str(), L"tree\\x\\y", KEY_ALL_ACCESS, true))
            GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
        // The extra branch exists in the 32-bit view alone. A delete that listed subkeys in the
        // wrong view would not find it and could not empty the tree.
        if (view == 2) {
            ASSERT_TRUE(k.mbOpenLocalMachineSoftware(name.c_str(), L"tree\\only32\\deep", KEY_ALL_ACCESS, true));
        }
    }
    // Held key above the point where the views part, so every step must choose the view.
    KazRegistry k32;
    k32.mvSetView(2);
    ASSERT_TRUE(k32.mbOpen(HKEY_LOCAL_MACHINE, nullptr, KEY_ALL_ACCESS, false));
    EXPECT_TRUE(k32.mbDeleteKey((L"Software\\" + name + L"\\tree").c_str()));
    EXPECT_FALSE(existsIn(2, name + L"\\tree"));
    // The tree of the same name in the 64-bit view must be whole down to its deepest key.
    EXPECT_TRUE(existsIn(1, name + L"\\tree\\x\\y"));
}

// The vault client's settings keys; the test's own vault name is removed after.
class SettingsDataTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (vaults + L"\\" + vault).c_str());
        // The global key is shared with the real client on this account, so it is removed only if
        // it was absent before the test.
        if (!globalExisted)
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (vaults + L"\\_-Global").c_str());
    }
    void SetUp() override
    {
        HKEY k = nullptr;
        // Looked up before any test opens settings, since mbOpen creates the key and would hide
        // whether it was there.
        globalExisted = ::RegOpenKeyExW(HKEY_CURRENT_USER, (vaults + L"\\_-Global\\Settings").c_str(), 0,
                                        KEY_READ, &k) == ERROR_SUCCESS;
        if (k)
            ::RegCloseKey(k);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (vaults + L"\\" + vault).c_str());
    }
    std::wstring vaults = std::wstring(SettingsData::kClientKey) + L"\\Vaults";
    std::wstring vault = privateName();
    bool globalExisted = false;
};

TEST_F(SettingsDataTest, OpensVaultAndGlobalKeys)
{
    SettingsData settings;
    ASSERT_TRUE(settings.mbOpen(vault.c_str(), L"Upgrade"));
    EXPECT_TRUE(settings.moVaultKey().mbSetString(L"7", L"seven"));
    EXPECT_NE(nullptr, settings.moGlobalKey().mhGetKey());
    // The number is used as the value name: 7 reads the value stored as "7".
    EXPECT_EQ(L"seven", settings.msGetValue(7, L"default"));
    EXPECT_EQ(L"default", settings.msGetValue(8, L"default"));

    HKEY k = nullptr;
    // Opened through the plain API to pin down where the per-vault settings lie below the client's
    // key.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER,
                                             (vaults + L"\\" + vault + L"\\Settings\\Upgrade").c_str(), 0,
                                             KEY_READ, &k));
    ::RegCloseKey(k);

    // Opening again replaces the per-vault key.
    ASSERT_TRUE(settings.mbOpen(vault.c_str(), L"Other"));
    // "Other" is a new key without a value 7, so the default shows that the old key is no longer
    // read.
    EXPECT_EQ(L"default", settings.msGetValue(7, L"default"));

    // Without a vault name only the global key is opened.
    SettingsData global;
    EXPECT_TRUE(global.mbOpen(nullptr, L"Upgrade"));
    EXPECT_EQ(nullptr, global.moVaultKey().mhGetKey());
    // With no per-vault key held, the caller's default comes back.
    EXPECT_EQ(L"d", global.msGetValue(7, L"d"));
}

TEST_F(SettingsDataTest, RefusesAVaultNameThatNamesAnotherKey)
{
    SettingsData settings;
    // A backslash in the name would lead to a different key. The open is refused as a whole, so
    // the global key is not held either.
    EXPECT_FALSE(settings.mbOpen((vault + L"\\..\\x").c_str(), L"Upgrade"));
    EXPECT_EQ(nullptr, settings.moVaultKey().mhGetKey());
    EXPECT_EQ(nullptr, settings.moGlobalKey().mhGetKey());
}

}  // namespace
