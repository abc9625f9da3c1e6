// The remembered work instruction file, in a private per-user key.
#include "WifTestSupport.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Points the remembered-path functions at a registry key named after the process id, so test
// processes running at the same time don't touch each other's values. SetUp deletes the key before
// redirecting to it, so each test starts with no key even if an earlier run with the same id left
// one. ReadRaw looks at the registry directly, so a test can compare what was stored with what the
// functions report.
class PrivateRememberKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_key = L"Software\\TravisoWifTest\\" + std::to_wstring(::GetCurrentProcessId());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
        gvSetWifRememberKey(m_key);
    }
    void TearDown() override
    {
        gvSetWifRememberKey(L"");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    }
    std::wstring ReadRaw(DWORD* type)
    {
        wchar_t buf[512] = {};
        DWORD size = sizeof buf;
        if (::RegGetValueW(HKEY_CURRENT_USER, m_key.c_str(), L"Work Instruction File", RRF_RT_ANY, type, buf, &size) !=
            ERROR_SUCCESS)
            return L"<none>";
        return buf;
    }
    std::wstring m_key;
    CapturedMessages m_messages;
};

}  // namespace

TEST_F(PrivateRememberKey, RememberReadForget)
{
    std::wstring path = L"unchanged";
    EXPECT_FALSE(WorkInstructionFile::mbGetRememberedPath(path)) << "no key yet";
    EXPECT_TRUE(WorkInstructionFile::mbForgetRememberedPath()) << "forgetting with no key";

    const std::wstring wif = L"\\\\server\\share\\Upgrade 6512A3F0 Batch 2.wrkins";
    ASSERT_TRUE(WorkInstructionFile::mbRememberPath(wif));
    DWORD type = 0;
    EXPECT_EQ(ReadRaw(&type), wif);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    ASSERT_TRUE(WorkInstructionFile::mbGetRememberedPath(path));
    EXPECT_EQ(path, wif);

    // Other switches of the key stay.
    DWORD one = 1;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), L"CsvTxtFileSave", REG_DWORD, &one, sizeof one);
    // Forgetting has to delete the one value, not the key: CsvTxtFileSave was just stored beside
    // it and is read back below.
    EXPECT_TRUE(WorkInstructionFile::mbForgetRememberedPath());
    EXPECT_EQ(ReadRaw(&type), L"<none>");
    EXPECT_FALSE(WorkInstructionFile::mbGetRememberedPath(path));
    DWORD kept = 0, size = sizeof kept;
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, m_key.c_str(), L"CsvTxtFileSave", RRF_RT_REG_DWORD, nullptr, &kept, &size),
              ERROR_SUCCESS);
    EXPECT_TRUE(WorkInstructionFile::mbForgetRememberedPath()) << "forgetting twice";
    EXPECT_TRUE(m_messages.Texts().empty());
}
