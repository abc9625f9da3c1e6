// The debug log, the quoting of SQL texts and the text of the notification batch.
#include "AnalysisFixture.h"
#include "FakeVaultObjects.h"
#include "TempFolder.h"
#include "analysis/SqlText.h"
#include "manager/DebugLog.h"
#include "util/KazRegistry.h"
#include "util/Str.h"

namespace {

const wchar_t kKorvidKey[] = L"Software\\Vortan\\Applications\\Korvid";

// Sets "UseLogDebug" for one test and puts the old state back afterwards.
class DebugSwitch {
public:
    DebugSwitch()
    {
        KazRegistry key;
        if (key.mbOpenLocalMachine(kKorvidKey, KEY_READ)) {
            DWORD value = 0;
            m_had = key.mbGetDWORD(L"UseLogDebug", value);
            m_old = value;
        }
    }
    ~DebugSwitch()
    {
        if (m_had)
            Set(m_old);
        else
            Remove();
    }
    static void Set(DWORD value)
    {
        KazRegistry key;
        ASSERT_TRUE(key.mbOpenLocalMachine(kKorvidKey, KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetValue(L"UseLogDebug", &value, sizeof(value), REG_DWORD));
    }
    static void Remove()
    {
        KazRegistry key;
        if (key.mbOpenLocalMachine(kKorvidKey, KEY_ALL_ACCESS))
            ::RegDeleteValueW(key.mhGetKey(), L"UseLogDebug");
    }

private:
    bool m_had = false;
    DWORD m_old = 0;
};

}  // namespace

TEST(DebugLogTest, LinesFollowTheSwitchReadForEveryLine)
{
    DebugSwitch restore;
    TempFolder temp(L"trv-debuglog");
    const std::wstring folder = temp.Path();
    std::wstring path = folder + L"\\stage.log";

    DebugSwitch::Set(0);
    DebugLog off;
    off.mvOpen(folder, L"stage", true, false);
    EXPECT_EQ("<missing>", gsFileBytesOrMissing(path)) << "no file while switched off";
    DebugSwitch::Set(1);
    off.mvWrite(L"lost\n", false);
    EXPECT_EQ("<missing>", gsFileBytesOrMissing(path)) << "opened while off: never written";

    DebugLog log;
    log.mvOpen(folder, L"stage", true, false);
    EXPECT_EQ("", gsFileBytesOrMissing(path));
    log.mvWrite(L"first", true);
    log.mvWrite(L"plain\n", false);
    DebugSwitch::Set(0);
    log.mvWrite(L"while off\n", false);
    DebugSwitch::Set(1);
    log.mvWrite(L"again\n", false);

    std::string text = gsFileBytesOrMissing(path);
    ASSERT_EQ(0u, text.find("\r\nNEW BATCH\r\nfirst\tTimeStamp:\t")) << text;
    EXPECT_NE(std::string::npos, text.find("\r\nplain\r\nagain\r\n"));
    EXPECT_EQ(std::string::npos, text.find("while off"));
    EXPECT_EQ(text.find("NEW BATCH"), text.rfind("NEW BATCH")) << "one batch marker";

    std::wstring stamp = DebugLog::msGetTimeText();
    ASSERT_EQ(19u, stamp.size()) << "yyyy-mm-dd hh:mm:ss";
    EXPECT_EQ(L'-', stamp[4]);
    EXPECT_EQ(L' ', stamp[10]);
    EXPECT_EQ(L':', stamp[13]);

    DebugLog buffered;
    buffered.mvOpen(folder, L"stage", false, true);
    buffered.mvWrite(L"kept", true);
    EXPECT_EQ("", gsFileBytesOrMissing(path)) << "buffered lines stay in memory";
    EXPECT_EQ(0u, buffered.m_buffer.find(L"kept\tTimeStamp:\t"));
}

TEST(SqlTextTest, QuotesEveryTextAndRefusesNul)
{
    EXPECT_EQ(L"N''", goQuoteSqlText(L"").value());
    EXPECT_EQ(L"N'O''Neil'", goQuoteSqlText(L"O'Neil").value());
    EXPECT_EQ(L"N''''''", goQuoteSqlText(L"''").value());
    EXPECT_EQ(L"N'a'', 1); Exec X --'", goQuoteSqlText(L"a', 1); Exec X --").value());
    EXPECT_FALSE(goQuoteSqlText(std::wstring(L"a\0b", 3)).has_value());
    EXPECT_FALSE(goBuildNotificationCall(L"e", L"w", L"c", std::wstring(L"u\0", 2), 1, L"d").has_value());
}

TEST_F(AnalysisTest, NotificationBatchText)
{
    auto add = [this](long id, bool chosen) {
        WizardUser user;
        user.user.Attach(new StubUser(id));
        user.chosen = chosen;
        m_wizard.m_users.push_back(std::move(user));
    };
    Str sql;
    m_manager->msGetRecipientsSql(sql);
    EXPECT_EQ(L"Create Table #Recipients(UserID Int) \n\n", sql.msText());

    add(7, true);
    add(8, false);
    add(9, true);
    m_manager->msGetRecipientsSql(sql);
    EXPECT_EQ(L"Create Table #Recipients(UserID Int) \nInsert Into #Recipients \nSelect 7 as UserID \n"
              L"Union All \nSelect 9 as UserID \n\n",
              sql.msText());

    EXPECT_EQ(L"Exec KAZ_GenerateToolNotifications N'Vortan Korvid', N'File version upgrade process failed ', "
              L"N'Run_1.wrkins', N'STATION1', N'O''Neil', 3, N'part1.vtnprt' \n",
              goBuildNotificationCall(L"File version upgrade process failed ", L"Run_1.wrkins", L"STATION1",
                                      L"O'Neil", 3, L"part1.vtnprt")
                  .value());

    // Each event's call: code and detail only for Failed.
    const struct {
        int event;
        const wchar_t* text;
    } events[] = {{0, L"File version upgrade process started"}, {1, L"File version upgrade process completed "},
                  {2, L"File version upgrade process failed "},  {3, L"File version upgrade process resumed "},
                  {4, L"File version upgrade process paused "},  {7, L""}};
    for (const auto& e : events) {
        const NotificationEvent event = static_cast<NotificationEvent>(e.event);
        EXPECT_EQ(e.text, gsNotificationEventText(event)) << e.event;
        const bool failed = event == NotificationEvent::Failed;
        std::wstring expected = std::wstring(L"Exec KAZ_GenerateToolNotifications N'Vortan Korvid', N'") + e.text +
                                L"', N'Run_1.wrkins', N'ST1', N'Pat', " + (failed ? L"3, N'part1.vtnprt'" : L"-1, N' '") +
                                L" \n";
        EXPECT_EQ(expected, goBuildNotificationCall(gsNotificationEventText(event), L"Run_1.wrkins", L"ST1", L"Pat",
                                                    failed ? 3 : -1, failed ? L"part1.vtnprt" : L" ")
                                .value())
            << e.event;
    }

    WizardUser broken;
    broken.user.Attach(new StubUser(10, E_FAIL));
    broken.chosen = true;
    m_wizard.m_users.push_back(std::move(broken));
    EXPECT_THROW(m_manager->msGetRecipientsSql(sql), ComError);
    m_manager->m_notifyUsers = true;
    EXPECT_NO_THROW(m_manager->mvSendNotification(NotificationEvent::Started)) << "a failure is logged, the run goes on";
}
