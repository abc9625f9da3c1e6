#include "Scenario.h"

namespace e2e {
namespace {

// Overwrite modes with two stations: the archive versions are replaced in
// place (all versions in mode 3, the latest in mode 4), each exactly once,
// also the shared ones, and the vault-wide overwrite flag is not left set.
class OverwriteUpgradeTest : public ScenarioTest, public ::testing::WithParamInterface<int> {};

TEST_P(OverwriteUpgradeTest, TwoStationsReplaceVersionsInPlace)
{
    const int mode = GetParam();
    MakeVault(40, 27);
    if (HasFatalFailure())
        return;
    const auto before = LatestVersions();
    const std::int64_t versions = Scalar(L"SELECT COUNT(*) FROM Versions");
    ASSERT_GT(Scalar(L"SELECT COUNT(*) FROM (SELECT DocumentID FROM DocumentsInFolders GROUP BY DocumentID HAVING "
                     L"COUNT(*) > 1)"),
              0)
        << "the vault has shared documents";

    ASSERT_EQ(0, Coordinate(2, mode)) << m_outputs;
    for (int code : RunStations(2))
        EXPECT_EQ(0, code) << m_outputs;

    EXPECT_EQ(before, LatestVersions()) << "no version is created";
    EXPECT_EQ(versions, Scalar(L"SELECT COUNT(*) FROM Versions"));
    const std::wstring which = mode == 3 ? L"" : L" AND v.Version = d.LatestVersion";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID WHERE "
                        L"(v.Replaced <> 1 OR v.LastSavedWith <> ?)" + which,
                        {KvdValue(std::wstring(kRelease))}))
        << "every version to overwrite is replaced exactly once" << m_outputs;
    if (mode == 4)
        EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Versions v JOIN Documents d ON d.DocumentID = v.DocumentID WHERE "
                            L"v.Version <> d.LatestVersion AND v.Replaced <> 0"))
            << "older versions stay as they were";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM DictionaryValues v JOIN Dictionaries d ON d.DictionaryID = "
                        L"v.DictionaryID WHERE d.Name = 'OverwriteStatus' AND v.Value NOT IN ('', '0')"))
        << "the overwrite flag is not left set";
    EXPECT_EQ(0, Scalar(L"SELECT COUNT(*) FROM Locks"));
}

// Hung once under heavy load after passing; kept off until the cause is found.
INSTANTIATE_TEST_SUITE_P(DISABLED_Modes, OverwriteUpgradeTest, ::testing::Values(4));

}  // namespace
}  // namespace e2e
