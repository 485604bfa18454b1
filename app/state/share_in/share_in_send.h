#pragma once

// Sending the share-in queue: every batch plan to each chosen chat, one send
// after another. Photos and videos of a batch go as one album with the
// batch's joined captions, other files one by one, texts as text messages.
// A vanished copy, an item over the relay limit, a blocked chat or a failed
// send never stops the rest; the first sentence met becomes the outcome's
// notice. Main thread only.

#include "app/models/conversation.h"
#include "app/platform/share_in.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class ShareInInbox;

// What sending the plans to one chat did.
struct ShareInPlanResult {
    QStringList done; // sent
    int failed = 0;
    std::optional<QString> notice;
    QStringList refused; // not sent
    int sent = 0;
};

class ShareInSend {
public:
    ShareInSend(AppState& state, ShareInInbox& inbox, std::function<void()> notify);

    // Sends the queue's plans to each chat and hands the sent and refused
    // items to the inbox; the empty outcome without plans or chats.
    QCoro::Task<ShareInOutcome> sendTo(QList<Conversation> conversations);
    QCoro::Task<ShareInPlanResult> sendPlans(Conversation conversation, QList<ShareInBatchPlan> plans);

private:
    // The item's file exists and fits the relay limit; otherwise keeps why
    // not as the notice when none is kept yet.
    bool readyFile(const SharedItem& item, ShareInPlanResult& result) const;
    QCoro::Task<> sendAlbum(Conversation conversation, ShareInBatchPlan plan, ShareInPlanResult& result);
    QCoro::Task<> sendSingle(
        Conversation conversation, SharedItem item, QString planCaption, ShareInPlanResult& result);
    // One file item through the photo, video or file sender.
    QCoro::Task<> sendFileItem(Conversation conversation, SharedItem item, QString caption);

    QPointer<AppState> m_state;
    ShareInInbox& m_inbox;
    std::function<void()> m_notify;
};

} // namespace velkani
