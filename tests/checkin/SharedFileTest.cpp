// Archive of shared files right after their conversion, with their state in
// the upgrade's shared-file dictionary (0 free, 1 in work, 2 converted).
#include "StationFixture.h"

namespace {

const wchar_t kShared[] = L"TV_C0FFEE";

// The tests call mbArchiveSharedFile directly with a conversion result and then compare three
// things: the state in the dictionary, the document in the vault and the fields of the record.
class SharedFileTest : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        m_manager->m_sharedFileDictionary = kShared;
        OpenVault(2);
    }
    // The state starts at "1", so an expected "0" or "2" proves that the call wrote it.
    upgrade::ConvFileInfo* Shared(long id, bool checkOut)
    {
        auto* r = Record(id, checkOut);
        r->shared = true;
        r->versions[0].saved = true;
        m_vault->SetDictionaryValue(kShared, Key(id), L"1");  // taken up by this station
        return r;
    }
    // The key is the document id, a hyphen and the version. Document 7 gives "7-1"; the version is
    // fixed because these tests archive version 1 only.
    static std::wstring Key(long id) { return std::to_wstring(id) + L"-1"; }
    std::wstring State(long id) { return m_vault->DictionaryValue(kShared, Key(id)); }

    // GoogleTest builds a new fixture object for each test, so a folderId set by one test does not
    // reach the next.
    upgrade::FileVersion m_version = [] {
        upgrade::FileVersion v;
        v.version = 1;
        return v;
    }();
};

TEST_F(SharedFileTest, NotSharedIsLeftAlone)
{
    // Made with Record and not with Shared, so the record is not marked as shared. The call
    // reports success and the check-out stays in place.
    auto* r = Record(Id(0), true);
    EXPECT_TRUE(m_manager->mbArchiveSharedFile(r, ConvertResult::Converted, nullptr, &m_version));
    EXPECT_EQ(0, m_vault->Count(L"CheckIn"));
    EXPECT_TRUE(m_vault->IsLocked(Id(0)));
}

TEST_F(SharedFileTest, NewVersionConvertedIsCheckedInAndMarkedConverted)
{
    auto* r = Shared(Id(0), true);
    m_version.folderId = r->folderId;
    ASSERT_TRUE(m_manager->mbArchiveSharedFile(r, ConvertResult::Converted, nullptr, &m_version));
    EXPECT_EQ(L"2", State(Id(0)));
    // The check-in adds version 2 to a document that had one version, and the record must take
    // over that number.
    EXPECT_EQ(2, m_vault->LatestVersion(Id(0)));
    EXPECT_EQ(2, r->checkedInVersion);
    EXPECT_FALSE(r->checkedOutHere);
    ASSERT_EQ(1u, m_manager->m_checkedInRecords.size());
}

TEST_F(SharedFileTest, NewVersionFailedCheckInFreesTheFileAndFails)
{
    auto* r = Shared(Id(0), true);
    // Five faults keep the check-in from succeeding at all, so the undo has to release the
    // document and the latest version stays 1.
    gvKvdSetFault(m_vault->Db(), Id(0), L"CheckIn", KVD_E_ARCHIVE, 5);
    EXPECT_FALSE(m_manager->mbArchiveSharedFile(r, ConvertResult::Converted, nullptr, &m_version))
        << "not checked in: a failure even though the undo worked";
    EXPECT_EQ(L"0", State(Id(0)));
    // Set although the vault's lock is gone, as IsLocked shows below. Don't read this field as
    // meaning that the document is still locked.
    EXPECT_TRUE(r->unlockFailed);
    EXPECT_FALSE(r->checkedOutHere);
    EXPECT_FALSE(m_vault->IsLocked(Id(0)));
    EXPECT_EQ(1, m_vault->LatestVersion(Id(0)));
    EXPECT_TRUE(m_manager->m_checkedInRecords.empty());
}

TEST_F(SharedFileTest, NewVersionOtherResultsUndoAndSetTheState)
{
    const struct {
        ConvertResult result;
        const wchar_t* state;
    } cases[] = {{ConvertResult::Skipped, L"2"}, {ConvertResult::Failed, L"0"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* r = Shared(Id(i), true);
        EXPECT_TRUE(m_manager->mbArchiveSharedFile(r, cases[i].result, nullptr, &m_version));
        EXPECT_EQ(cases[i].state, State(Id(i)));
        EXPECT_FALSE(m_vault->IsLocked(Id(i)));
        EXPECT_FALSE(r->checkedOutHere);
        EXPECT_EQ(1, m_vault->LatestVersion(Id(i)));
    }
}

TEST_F(SharedFileTest, OverwriteConvertedIsReplacedAndMarkedConverted)
{
    m_manager->m_upgradeMode = UpgradeMode::OverwriteAllVersions;
    auto* r = Shared(Id(0), false);
    m_vault->GetConvertedCopy(Id(0));
    m_version.folderId = r->folderId;
    ASSERT_TRUE(m_manager->mbArchiveSharedFile(r, ConvertResult::Converted, nullptr, &m_version));
    EXPECT_EQ(L"2", State(Id(0)));
    EXPECT_EQ(1, m_vault->ReplacedCount(Id(0), 1));
    EXPECT_TRUE(r->versions[0].replaced) << "marked by the replace's callback";
}

TEST_F(SharedFileTest, OverwriteFailedReplaceFreesTheFileAndFails)
{
    m_manager->m_upgradeMode = UpgradeMode::OverwriteAllVersions;
    auto* r = Shared(Id(0), false);
    m_vault->GetConvertedCopy(Id(0));
    m_version.folderId = r->folderId;
    // Uses up the replace attempts, so version 1 keeps its old content in the archive and the
    // state must go back from "1" to "0".
    gvKvdSetFault(m_vault->Db(), Id(0), L"Replace", KVD_E_REPLACEFAILED, 5);
    EXPECT_FALSE(m_manager->mbArchiveSharedFile(r, ConvertResult::Converted, nullptr, &m_version));
    EXPECT_EQ(L"0", State(Id(0))) << "another station may take it up again";
    EXPECT_TRUE(r->unlockFailed);
    EXPECT_EQ(0, m_vault->ReplacedCount(Id(0), 1));
}

TEST_F(SharedFileTest, OverwriteOtherResultsOnlySetTheState)
{
    m_manager->m_upgradeMode = UpgradeMode::OverwriteVersion;
    auto* skipped = Shared(Id(0), false);
    // Overwriting works without a check-out, hence the false here and the expected count of 0 for
    // UndoCheckOut below.
    auto* failed = Shared(Id(1), false);
    EXPECT_TRUE(m_manager->mbArchiveSharedFile(skipped, ConvertResult::Skipped, nullptr, &m_version));
    EXPECT_TRUE(m_manager->mbArchiveSharedFile(failed, ConvertResult::CadFailure, nullptr, &m_version));
    EXPECT_EQ(L"2", State(Id(0)));
    EXPECT_EQ(L"0", State(Id(1)));
    EXPECT_EQ(0, m_vault->Count(L"Replace"));
    EXPECT_EQ(0, m_vault->Count(L"UndoCheckOut"));
}

}  // namespace
