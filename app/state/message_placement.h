#pragma once

// Small shared operations on where messages go and who may get them: a
// message's place in its conversation's list, the pending-request and block
// tests that gate every send and receipt, accepting a request, the local
// system notice, the target of a message notification and the visibility of
// message-menu entries. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message_clock.h"
#include "app/state/common/notification_target.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class IdCounters;
class MessageStore;
class SecureStore;

// What the profile and own-devices work sends to a peer; empty hooks send
// nothing. Never called for a blocked account.
struct PlacementHooks {
    // The user's picture, status and preview key, where the peer lacks them.
    std::function<void(const QString& accountId)> maybeSendAvatar;
    // This account's device list, to that one peer only.
    std::function<void(const QString& toPeer)> sendDeviceListTo;
};

class MessagePlacement {
public:
    MessagePlacement(
        std::shared_ptr<SecureStore> settings, MessageStore& messages, IdCounters& ids, std::function<void()> notify);

    PlacementHooks hooks;
    MessageOrder order = MessageOrder::sent;
    // Account ids that wrote first and are not accepted yet.
    QSet<QString> pendingRequests;
    // Fully blocked account ids.
    QSet<QString> blocked;

    // Inserts `message` where the current order puts it.
    void placeMessage(Conversation& conversation, Message message) const;
    bool isRequest(const std::optional<QString>& accountId) const;
    bool isBlocked(const std::optional<QString>& accountId) const;
    // Accepts the contact's pending request: saves the set, logs, sends the
    // profile and the device list to that peer and notifies. Nothing for a
    // blocked account, one without an account id or one that is no request.
    void acceptRequest(const Conversation& conversation);
    // Writes the pending requests as a JSON list; a failure is logged by the store.
    QCoro::Task<> saveRequests();
    // Places a read system notice now; the task is its write to the store.
    // Does not notify.
    QCoro::Task<bool> insertSystemNotice(Conversation& conversation, const QString& text);
    // Where a message notification leads (notification_target.h).
    static NotificationTarget notificationTarget(QStringView payload);

private:
    std::shared_ptr<SecureStore> m_settings;
    MessageStore& m_messages;
    IdCounters& m_ids;
    std::function<void()> m_notify;
};

} // namespace velkani
