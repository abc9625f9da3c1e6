#pragma once
// Base of the upgrade manager: where the run stands (batch, files, current file)
// and the notifications to vault users built from it.
#include <cstdint>
#include <string>
#include "manager/UpgradeEnums.h"
#include "util/Str.h"

class CNotificationMgr {
public:
    virtual ~CNotificationMgr() = default;

    // Sends a notification when the manager's notify-users option is on. A vault
    // error while reading a recipient's id passes to the caller.
    void mvSendNotification(NotificationEvent event);
    // The recipients part of the notification batch.
    void msGetRecipientsSql(Str& sql);

    std::int32_t m_currentBatch = 0;   // internal batch being run, 1-based; 0 before the run ("Last batch")
    std::int32_t m_filesSoFar = 0;     // entries of all internal batches handed to the run ("Last file")
    std::wstring m_currentFileName;    // file last taken up by check-out, get, conversion or overwrite
};
