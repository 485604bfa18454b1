// The application state's message-notification family (message_notifications.h)
// and what it needs of the reading and sending roads and the settings, in
// their least form until those roads land.

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/inbound/inbound_family.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

// The methods from here to _readWakeTrail() hold no logic of their own; each hands its arguments
// to m_notifications, so changes in how notifications behave belong there.
void AppState::_maybeNotifyMessage(
    const Conversation& conversation, std::optional<QString> preview, bool edit, std::optional<QString> wireId)
{
    m_notifications.maybeNotify(conversation, std::move(preview), edit, std::move(wireId));
}

void AppState::_retractMsgNotif(const Conversation& conversation, const QString& wireId)
{
    m_notifications.retract(conversation, wireId);
}

void AppState::_clearMsgNotif(const QString& key)
{
    m_notifications.clear(key);
}

void AppState::_clearAllMsgNotifs()
{
    m_notifications.clearAll();
}

void AppState::_openConvoFromNotification(const QString& key, std::optional<QString> jumpWire)
{
    m_notifications.openFromNotification(key, std::move(jumpWire));
}

QCoro::Task<std::optional<QByteArray>> AppState::_notifAvatarBytes(QString key) const
{
    return m_notifications.avatarFor(std::move(key));
}

void AppState::_onWakeTap(WakeKind kind)
{
    m_notifications.onWakeTap(kind);
}

void AppState::_armWakeLanding()
{
    m_notifications.armWakeLanding();
}

void AppState::_readWakeTrail()
{
    m_notifications.readWakeTrail();
}

void AppState::refreshDeliveryHealth()
{
    // Listeners are told only when the refresh returns true, which spares the screens a needless
    // redraw.
    if (m_later.refreshDeliveryHealth())
        notifyListeners();
}

std::optional<Conversation> AppState::takeNavToConvo()
{
    return m_notifications.takeOpenRequest();
}

std::optional<QString> AppState::takeNavJumpMessage(const Conversation& conversation)
{
    return m_notifications.takeJumpMessage(conversation);
}

std::optional<QString> AppState::takeNavToEcho()
{
    return m_notifications.takeEchoRequest();
}

bool AppState::takeNavToCalls()
{
    return m_notifications.takeCallsRequest();
}

void AppState::setOpenChatId(QString contactId)
{
    m_openChatId = std::move(contactId);
}

void AppState::closeOpenChat(const QString& contactId)
{
    // A late close must not clear a newer chat: if B was opened before the close of A arrives, B
    // stays the open one.
    if (m_openChatId == contactId)
        m_openChatId.reset();
}

// Works on the loaded conversation with the same contact id, not on the one passed in, whose own
// unread count stays as it was. The stored count is set to zero even when no conversations are
// loaded.
void AppState::markRead(const Conversation& conversation, bool notify)
{
    const QString id = conversation.contact().id();
    // A contact without a notification key has nothing to clear, and the rest still runs.
    if (const std::optional<QString> key = MessageNotifications::keyOf(conversation.contact()))
        m_notifications.clear(*key);
    if (m_conversations) {
        for (Conversation& c : *m_conversations) {
            if (c.contact().id() == id) {
                c.setUnread(0);
                inbound()._readReceiptsOf(c);
            }
        }
    }
    // Not awaited, so the signal and the listeners may run before the count is stored.
    auto storing = m_messages->setUnread(id, 0);
    Q_UNUSED(storing);
    Q_EMIT readReceiptsRequested(id);
    if (notify)
        notifyListeners();
}

// Returns how many chats were marked. With unread counts of 2, 0 and 5 and none archived, the
// result is 2.
int AppState::markAllRead()
{
    int marked = 0;
    for (const Conversation& conversation : conversations()) {
        // The archive is kept by account id, so a contact without one cannot be found there and is
        // judged by its unread count alone.
        const std::optional<QString>& account = conversation.contact().accountId();
        if ((account && m_collections.archived.contains(*account)) || conversation.unread() == 0)
            continue;
        // Passes false so that listeners are told once after the loop instead of once for each
        // chat.
        markRead(conversation, false);
        ++marked;
    }
    if (marked > 0)
        notifyListeners();
    return marked;
}

// Stamps the messages of others that have no seen time yet; the user's own and system messages are
// left out. It tells no listeners itself: the result says whether anything was stamped, and false
// also covers a chat that is not loaded.
bool AppState::markSeen(const Conversation& conversation)
{
    Conversation* loaded = loadedConversation(conversation.contact().id());
    if (!loaded)
        return false;
    const auto unseen
        = [](const Message& message) { return !message.mine() && !message.system() && !message.seenAt(); };
    // Only a chat with something to stamp is written to: a write detaches
    // the message list from every copy that shares it.
    const QList<Message>& shown = std::as_const(*loaded).messages();
    if (std::none_of(shown.cbegin(), shown.cend(), unseen))
        return false;
    // Read once, so all messages seen together carry the same time in memory and in the store.
    const qint64 now = Clock::instance().nowMs();
    bool stamped = false;
    for (Message& message : loaded->messages()) {
        if (!unseen(message))
            continue;
        message.setSeenAt(now);
        // Only the last of the three times is given; the two others are passed as none. The write
        // is not awaited, so the stamp in memory comes first.
        auto storing
            = m_messages->setReceiptTimes(loaded->contact().id(), message.id(), std::nullopt, std::nullopt, now);
        Q_UNUSED(storing);
        stamped = true;
    }
    return stamped;
}

} // namespace velkani
