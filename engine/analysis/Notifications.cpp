// Notifications to vault users: one SQL batch per event on the wizard's
// database connection.
#include <stdexcept>
#include "ComError.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "SpMgr.h"
#include "analysis/SqlText.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "PathParts.h"

// Builds the text that first creates and fills a temporary table of recipients and then calls the
// notification procedure, and runs both as one batch. The recipients are the wizard's chosen
// users: ids 7 and 9 give one Insert with "Select 7", "Union All" and "Select 9", while no chosen
// user or no wizard leaves the table empty. The send method adds its call after this text. A
// ComError raised while building or running the batch ends as a warning in the main log, so the
// caller's run is not interrupted.
void CNotificationMgr::msGetRecipientsSql(Str& sql)
{
    sql = L"Create Table #Recipients(UserID Int) \n";
    UpgradeWizardState* wizard = gpoGetWizard();
    bool first = true;
    if (wizard) {
        for (const WizardUser& entry : wizard->m_users) {
            if (!entry.chosen)
                continue;
            if (!entry.user)
                throw ComError(E_POINTER, L"IKvdUser::get_ID()");
            long id = 0;
            gvThrowIfFailed(entry.user->get_ID(&id), L"IKvdUser::get_ID()");
            sql += first ? L"Insert Into #Recipients \n" : L"Union All \n";
            first = false;
            Str line;
            line.mvFormat(L"Select %d as UserID \n", static_cast<int>(id));
            sql += line;
        }
    }
    sql += L"\n";
}

void CNotificationMgr::mvSendNotification(NotificationEvent event)
{
    // The notify switch and the main log are read from the derived manager, so an object of
    // another class sends nothing.
    auto* manager = dynamic_cast<CUpgradeMgr*>(this);
    if (!manager || !manager->mbIsNotifyUsers())
        return;
    UpgradeWizardState* wizard = gpoGetWizard();
    try {
        if (!wizard)
            throw ComError(E_POINTER, L"mvSendNotification()");
        // Events other than Failed carry -1 and a single blank; Failed carries the current batch
        // number and file name.
        std::int32_t code = -1;
        std::wstring detail = L" ";
        if (event == NotificationEvent::Failed) {
            code = m_currentBatch;
            detail = m_currentFileName;
        }
        Str sql;
        msGetRecipientsSql(sql);
        std::optional<std::wstring> call =
            goBuildNotificationCall(gsNotificationEventText(event), gsFileNamePart(wizard->m_workInstructionPath),
                                    wizard->m_computerName, wizard->m_userName, code, detail);
        if (!call)
            throw std::invalid_argument("a notification text holds a NUL character");
        // The call must follow the recipients in the same text, because the temporary table
        // belongs to the session that creates it.
        sql += *call;
        SpMgr* sp = wizard->m_database ? wizard->m_database->mpoGetSp(nullptr) : nullptr;
        if (!sp)
            throw ComError(E_POINTER, L"mpoGetSp()");
        // A batch that fails is logged like any other failure; the run goes on.
        HRESULT hr = sp->mhExecute(sql.c_str(), true, false);
        if (FAILED(hr))
            throw ComError(hr, L"KAZ_GenerateToolNotifications");
    } catch (const ComError& e) {
        if (manager->m_mainLog)
            manager->m_mainLog->mvWriteLine(false, L"WARNING: The notification could not be sent: %s",
                                            e.Message().c_str());
    } catch (const std::invalid_argument&) {
        if (manager->m_mainLog)
            manager->m_mainLog->mvWriteLine(false, L"%s",
                                            L"WARNING: The notification could not be sent: a text holds a NUL character.");
    }
}
