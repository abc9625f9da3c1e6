/*
 * Runs registration scripts through CRegistrar against a scratch key of the current user and reads
 * the registry back to see what they wrote or removed; a last test checks how a command line is
 * turned into a ServerCommand. Script wraps a test's body in the path of the scratch key, and Key
 * gives the matching registry path for ReadText and KeyExists. The fixture empties the scratch key
 * before and after each of its tests, so none sees the entries of another.
 */
#include <gtest/gtest.h>
#include <optional>
#include "comserver/Registrar.h"
#include "comserver/ServerCommand.h"
#include "UniqueHandle.h"

namespace {

const wchar_t kBase[] = L"Software\\TravisoTest\\Registrar";

// Reads a string value below HKEY_CURRENT_USER, the key's default value when name is null. A
// missing key or value, another type than REG_SZ, or text too long for the buffer all give
// nullopt.
std::optional<std::wstring> ReadText(const std::wstring& sub, const wchar_t* name = nullptr)
{
    wchar_t buf[512];
    // RegGetValueW takes the size in bytes, not in characters.
    DWORD size = sizeof buf;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, sub.c_str(), name, RRF_RT_REG_SZ, &type, buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

bool KeyExists(const std::wstring& sub)
{
    UniqueHKey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

class RegistrarTest : public ::testing::Test {
protected:
    // Also clears what an interrupted run left behind. A missing key is the normal case, so the
    // result is ignored.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kBase); }
    void TearDown() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kBase);
    }
    std::wstring Key(const std::wstring& rest) const { return std::wstring(kBase) + L"\\" + rest; }

    // The script under a NoRemove chain down to the test's own key.
    static std::wstring Script(const std::wstring& body)
    {
        // The NoRemove words matter when the script is unregistered: without them the run would
        // try to remove Software itself. The body must balance its own braces, since exactly four
        // are closed here.
        return L"HKCU { NoRemove Software { NoRemove TravisoTest { NoRemove Registrar {\n" + body + L"\n} } } }";
    }
};

TEST_F(RegistrarTest, WritesKeysValuesAndReplacements)
{
    CRegistrar r;
    // Replacements have to be known before the script runs, because an unknown %NAME% fails the
    // whole script.
    r.mvAddReplacement(L"MODULE", L"C:\\Program Files\\X\\x.exe");
    r.mvAddReplacement(L"APPID", L"{1}");
    // A plain name makes a subkey and its text becomes the default value, while val writes a named
    // value into the enclosing key. Inside quotes, a doubled quote or percent sign stands for one,
    // so 'it''s 100%%' is stored as it's 100%.
    std::wstring body = LR"(
        'My.Class.1' = s 'My Class'
        {
            CLSID = s '{ABC}'
            LocalServer32 = s '"%MODULE%"'
            val AppID = s '%APPID%'
            val Count = d '7'
            Quote = s 'it''s 100%%'
            Empty
        })";
    ASSERT_EQ(S_OK, r.mhRegister(Script(body), false));
    EXPECT_EQ(L"My Class", ReadText(Key(L"My.Class.1")));
    EXPECT_EQ(L"{ABC}", ReadText(Key(L"My.Class.1\\CLSID")));
    EXPECT_EQ(L"\"C:\\Program Files\\X\\x.exe\"", ReadText(Key(L"My.Class.1\\LocalServer32")));
    EXPECT_EQ(L"{1}", ReadText(Key(L"My.Class.1"), L"AppID"));
    EXPECT_EQ(L"it's 100%", ReadText(Key(L"My.Class.1\\Quote")));
    EXPECT_TRUE(KeyExists(Key(L"My.Class.1\\Empty")));
    DWORD count = 0, size = sizeof count;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CURRENT_USER, Key(L"My.Class.1").c_str(), L"Count", RRF_RT_REG_DWORD,
                                            nullptr, &count, &size));
    EXPECT_EQ(7u, count);

    // The same script drives the removal, so it must name what was registered.
    ASSERT_EQ(S_OK, r.mhUnregister(Script(body), false));
    EXPECT_FALSE(KeyExists(Key(L"My.Class.1")));
    EXPECT_TRUE(KeyExists(kBase));  // NoRemove keys stay
}

TEST_F(RegistrarTest, NoRemoveKeepsOthersAndForceRemoveClearsStaleEntries)
{
    CRegistrar r;
    // These two runs lay down entries that the script under test does not mention: Other should
    // survive it and Stale should not.
    ASSERT_EQ(S_OK, r.mhRegister(Script(L"Shared { Other = s 'keep' }"), false));
    ASSERT_EQ(S_OK, r.mhRegister(Script(L"Fresh { Stale = s 'old' }"), false));
    // ForceRemove deletes Fresh with all below it before writing it anew. NoRemove keeps the
    // Shared key when unregistering, though the entries the script lists in it, Mine and V, still
    // go.
    std::wstring body = L"NoRemove Shared { Mine = s 'x' val V = s 'v' }\nForceRemove Fresh = s 'new' { Sub }";
    ASSERT_EQ(S_OK, r.mhRegister(Script(body), false));
    EXPECT_FALSE(KeyExists(Key(L"Fresh\\Stale")));
    EXPECT_EQ(L"new", ReadText(Key(L"Fresh")));
    EXPECT_EQ(L"v", ReadText(Key(L"Shared"), L"V"));

    ASSERT_EQ(S_OK, r.mhUnregister(Script(body), false));
    EXPECT_EQ(L"keep", ReadText(Key(L"Shared\\Other")));
    EXPECT_FALSE(KeyExists(Key(L"Shared\\Mine")));
    EXPECT_FALSE(ReadText(Key(L"Shared"), L"V"));
    EXPECT_FALSE(KeyExists(Key(L"Fresh")));
    // Unregistering what is not there is no error.
    EXPECT_EQ(S_OK, r.mhUnregister(Script(body), false));
}

TEST_F(RegistrarTest, BadScriptsChangeNothing)
{
    CRegistrar r;
    r.mvAddReplacement(L"KNOWN", L"k");
    // Each body breaks one rule of the script language. With "A { B" the wrapper's four closing
    // braces are one too few, and the closing brace after 'no key' leaves one too many.
    for (const wchar_t* body : {L"A = s 'unterminated", L"A { B", L"A = x 'bad type'", L"A = s '%UNKNOWN%'",
                                L"A = d 'twelve'", L"val Lost = s 'no key' }", L"= s 'no name'"}) {
        SCOPED_TRACE(body);
        // First is valid and stands before the error, so its absence afterwards shows that nothing
        // is written until the whole script has been accepted.
        EXPECT_EQ(E_INVALIDARG, r.mhRegister(Script(L"First = s 'x'\n" + std::wstring(body)), false));
        EXPECT_FALSE(KeyExists(Key(L"First")));
    }
    EXPECT_EQ(E_INVALIDARG, r.mhRegister(L"HKXX { A }", false));
}

TEST_F(RegistrarTest, PerUserWritesClassesRootUnderCurrentUser)
{
    CRegistrar r;
    std::wstring script = L"HKCR { 'TravisoTest.Registrar.PerUser' = s 'p' }";
    ASSERT_EQ(S_OK, r.mhRegister(script, true));
    EXPECT_EQ(L"p", ReadText(L"Software\\Classes\\TravisoTest.Registrar.PerUser"));
    // This key lies outside kBase, where the fixture does not clean up, so the unregistration also
    // clears it away.
    ASSERT_EQ(S_OK, r.mhUnregister(script, true));
    EXPECT_FALSE(KeyExists(L"Software\\Classes\\TravisoTest.Registrar.PerUser"));
}

TEST(ServerCommand, SwitchesAfterSlashOrDashInAnyCase)
{
    // A switch must match as a whole word after its slash or dash, so /Reg and /RegServerX fall
    // back to Serve. Unknown switches are passed over, which lets /RegServer be found after
    // -Embedding.
    const struct {
        const wchar_t* line;
        ServerCommand want;
    } cases[] = {
        {L"", ServerCommand::Serve},
        {L"-Embedding", ServerCommand::Serve},
        {L"/RegServer", ServerCommand::RegServer},
        {L"-regserver", ServerCommand::RegServer},
        {L"/UNREGSERVER", ServerCommand::UnregServer},
        {L"  -RegServerPerUser ", ServerCommand::RegServerPerUser},
        {L"/unregserverperuser", ServerCommand::UnregServerPerUser},
        {L"-Embedding /RegServer", ServerCommand::RegServer},
        {L"RegServer", ServerCommand::Serve},
        {L"/RegServerX", ServerCommand::Serve},
        {L"/Reg", ServerCommand::Serve},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, geParseServerCommand(c.line)) << c.line;
}

}  // namespace
