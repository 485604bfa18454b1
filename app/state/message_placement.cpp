/*
 * Keeps the rules for where a message lands in a chat and which accounts are pending or blocked.
 * The two account sets live in memory and are the source for the tests; only the pending one is
 * written out here, as a whole list each time. Accepting a request changes the set first, then
 * starts the write, then calls the hooks and notifies.
 */
#include "app/state/message_placement.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/boot/id_counters.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Takes the store and the text by value, so the write can finish without the object that started
// it.
QCoro::Task<> writeRequests(std::shared_ptr<SecureStore> settings, QString list)
{
    try {
        co_await settings->saveRequests(std::move(list));
    } catch (const std::exception&) {
        // The store has logged the failed write; the set in memory stays.
    }
}

} // namespace

MessagePlacement::MessagePlacement(
    std::shared_ptr<SecureStore> settings, MessageStore& messages, IdCounters& ids, std::function<void()> notify)
    : m_settings(std::move(settings)), m_messages(messages), m_ids(ids), m_notify(std::move(notify))
{
}

void MessagePlacement::placeMessage(Conversation& conversation, Message message) const
{
    QList<Message>& list = conversation.messages();
    list.insert(MessageClock::insertIndex(list, message, order), std::move(message));
}

bool MessagePlacement::isRequest(const std::optional<QString>& accountId) const
{
    // A contact without an account id is neither a request nor, in the test below, blocked.
    return accountId && pendingRequests.contains(*accountId);
}

bool MessagePlacement::isBlocked(const std::optional<QString>& accountId) const
{
    return accountId && blocked.contains(*accountId);
}

void MessagePlacement::acceptRequest(const Conversation& conversation)
{
    const std::optional<QString> accountId = conversation.contact().accountId();
    // Accepting never opens a road to an account the user has blocked.
    if (!accountId || isBlocked(accountId) || !pendingRequests.remove(*accountId))
        return;
    const QString peer = *accountId;
    // Not awaited: the write finishes on its own.
    saveRequests();
    logState(u"trust", u"request_accepted", Json { { "from", peer } });
    if (hooks.maybeSendAvatar)
        hooks.maybeSendAvatar(peer);
    if (hooks.sendDeviceListTo)
        hooks.sendDeviceListTo(peer);
    m_notify();
}

QCoro::Task<> MessagePlacement::saveRequests()
{
    QStringList ids = pendingRequests.values();
    // A set has no fixed order, so sorting makes the same ids give the same text: b and a are
    // written as ["a","b"].
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (const QString& id : std::as_const(ids))
        list.push_back(id);
    return writeRequests(m_settings, QString::fromStdString(list.dump()));
}

QCoro::Task<bool> MessagePlacement::insertSystemNotice(Conversation& conversation, const QString& text)
{
    Message notice(m_ids.nextLocalId(u"sys"), false, text, Clock::instance().nowMs());
    notice.setSystem(true);
    notice.setStatus(MessageStatus::read);
    // The list gets a copy and the store the original. This method is no coroutine itself, so the
    // notice is in place when it returns, before its task is awaited.
    placeMessage(conversation, notice);
    return m_messages.insertMessage(conversation.contact().id(), std::move(notice));
}

NotificationTarget MessagePlacement::notificationTarget(QStringView payload)
{
    return notificationTargetOf(payload);
}

} // namespace velkani
