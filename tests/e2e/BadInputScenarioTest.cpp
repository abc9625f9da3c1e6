#include "Scenario.h"

namespace e2e {
namespace {

// Bad input: a damaged work instruction file, or one locked with a forged
// computer name. The station reports it and the vault is left as it was.
struct BadInput {
    const char* name;
    std::string (*damage)(const std::string& text);
    const char* said;  // what the station's output must hold; null: the file is not taken at all
};

// Cut in the middle of a line of [Progress]: no users, no files.
std::string Truncate(const std::string& text) { return text.substr(0, text.find("[Progress]") + 20); }
class BadInputTest : public ScenarioTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, StationReportsItAndTheVaultIsUnchanged)
{
    MakeVault(20, 31);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(0, Coordinate(1, 0)) << m_outputs;
    const std::vector<std::wstring> files = ListFiles(m_shared, L"*.wrkins");
    ASSERT_EQ(1u, files.size());
    const std::wstring path = m_shared + L"\\" + files[0];
    const BadInput& input = GetParam();
    if (input.damage) {
        const std::string text = input.damage(ReadBytes(path));
        std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
    } else {
        // A lock file naming another computer with a forged, path-like name.
        const std::wstring lock = m_shared + L"\\~&" + files[0];
        std::ofstream(lock.c_str(), std::ios::binary) << std::string("..\\..\\EVIL-PC\0", 14);
        ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    const int code = Run(L"station", L"station " + m_vault + L" " + Q(m_shared));
    if (input.said) {
        EXPECT_EQ(1, code) << m_outputs;
        EXPECT_NE(std::string::npos, m_outputs.find(input.said)) << m_outputs;
    } else {
        EXPECT_EQ(0, code) << m_outputs;
        EXPECT_EQ(std::string::npos, m_outputs.find("station: took")) << "a locked file is not taken: " << m_outputs;
    }
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions")) << m_outputs;
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions WHERE Comment = ?", {KvdValue(std::wstring(kComment))}));
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest,
                         ::testing::Values(BadInput{"Truncated", &Truncate, "box: "}),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
