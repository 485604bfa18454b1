/*
 * Sends expressions and contact cards, whose whole content travels inside the message payload, so
 * no blob is uploaded. Both senders build an InlineKind and pass it to placeAndSend, which stores
 * the message as sending, tells the listeners, and then seals it through toPeer or toGroup. A
 * message that cannot be handed over keeps the status sending. Since the owner may go away during
 * a wait, the hooks are used again after one only when the life watch still holds.
 */
#include "app/state/media_send/small_kinds_send.h"

#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<bool> SmallKindsSend::sendExpression(Conversation conversation, MmRef ref, std::optional<ReplyRef> reply)
{
    if (m_hooks.isBlocked(conversation.contact().accountId()))
        co_return false;
    const LifeToken::Watch alive = m_life.watch();
    // The user's own face plays only on a face card the peer can be given.
    if (ref.isSelf()) {
        auto reading = m_hooks.settings->readSelfFaceCard();
        const std::optional<QString> card = co_await std::move(reading);
        if (alive.gone() || !card || card->isEmpty())
            co_return false;
    }
    // Read before the conversation is moved into placeAndSend below. A group gives no peer, so the
    // face card is offered in direct chats only.
    const std::optional<QString> peer = conversation.group() ? std::nullopt : conversation.contact().accountId();
    InlineKind item { MediaKind::expression, ref.encode(), "mm", ref.toWire(), "mm" };
    auto sending = placeAndSend(std::move(conversation), std::move(item), std::move(reply));
    // True also covers a message that is merely stored and waiting, for example without a relay
    // channel; only a group's refusal gives false here.
    const bool placed = co_await std::move(sending) == Outcome::sentOrQueued;
    if (placed && ref.isSelf() && peer && !alive.gone())
        m_hooks.maybeSendFaceCard(*peer);
    co_return placed;
}

QCoro::Task<> SmallKindsSend::sendContactShare(
    Conversation conversation, QString accountId, QString label, std::optional<ReplyRef> reply)
{
    if (m_hooks.isBlocked(conversation.contact().accountId()))
        co_return;
    // The content goes in twice: as the encoded text the local message keeps, and as the map the
    // payload carries under "cshare".
    InlineKind item { MediaKind::contact, m_hooks.encodeContactCard(accountId, label), "cshare",
        Json { { "acc", accountId }, { "label", label } }, "cshare" };
    auto sending = placeAndSend(std::move(conversation), std::move(item), std::move(reply));
    co_await std::move(sending);
}

// Prefers the handle the peer announced, unless it is empty or a reserved name, so a card cannot
// carry a reserved name taken from a peer. Otherwise the label is the first kLabelIdChars
// characters of the account id; a missing or shorter id gives kUnnamedCard, while one of exactly
// that length is used whole.
QString SmallKindsSend::contactCardLabel(const Contact& contact, const std::map<QString, QString>& peerHandles)
{
    const std::optional<QString>& account = contact.accountId();
    if (account) {
        if (const auto it = peerHandles.find(*account);
            it != peerHandles.end() && !it->second.isEmpty() && !OfficialAccount::isReservedName(it->second))
            return it->second;
    }
    if (!account || account->size() < kLabelIdChars)
        return kUnnamedCard;
    return account->left(kLabelIdChars);
}

QCoro::Task<SmallKindsSend::Outcome> SmallKindsSend::placeAndSend(
    Conversation conversation, InlineKind item, std::optional<ReplyRef> reply)
{
    const LifeToken::Watch alive = m_life.watch();
    const QString contactId = conversation.contact().id();
    const std::optional<QString> peer = conversation.contact().accountId();
    const Message message = ownMessage(item, reply);
    // QCoro tasks start at once, so placing is already under way when the listeners are told.
    // Awaiting the store only afterwards keeps the screens from waiting for the write.
    auto storing = m_hooks.placeAndStore(contactId, message);
    m_hooks.notify();
    co_await std::move(storing);
    if (alive.gone())
        co_return Outcome::sentOrQueued;
    // With neither a peer account nor a group there is nobody to seal for, so the message is sent
    // as soon as it is stored. Past this point a chat without a group has a peer, which the *peer
    // below relies on.
    if (!peer && !conversation.group()) {
        m_hooks.setOwnStatus(contactId, message.id(), MessageStatus::sent);
        co_return Outcome::sentOrQueued;
    }
    // Without a channel the message waits for the outbox.
    if (!m_hooks.channelUp())
        co_return Outcome::sentOrQueued;
    if (const std::optional<Group>& group = conversation.group()) {
        auto fanning = toGroup(contactId, *group, message, std::move(item));
        co_return co_await std::move(fanning);
    }
    auto sealing = toPeer(contactId, *peer, message, std::move(item));
    co_await std::move(sealing);
    co_return Outcome::sentOrQueued;
}

// Builds the message by hand instead of through the outgoing hook, which would put it under the
// chat's disappearing timer.
Message SmallKindsSend::ownMessage(const InlineKind& item, const std::optional<ReplyRef>& reply)
{
    // Wire id, then the local id; these kinds carry no permissions and no lifetime.
    const QString wire = m_hooks.newWireId();
    Message message(m_hooks.nextMessageId(), true, item.text, Clock::instance().nowMs());
    message.setWireId(wire);
    message.setStatus(MessageStatus::sending);
    message.setMediaKind(item.kind);
    if (reply) {
        message.setReplyToText(reply->text);
        message.setReplyToWire(reply->wire);
    }
    return message;
}

QCoro::Task<> SmallKindsSend::toPeer(QString contactId, QString peer, Message message, InlineKind item)
{
    const LifeToken::Watch alive = m_life.watch();
    FanOutResult result;
    try {
        auto sealing = m_hooks.sealFanOut(peer, payload(message, item, nullptr, true).encode(), u"msg"_s);
        result = co_await std::move(sealing);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"send_seal_fail", error);
        co_return;
    }
    // Not handed over counts like a failed seal: the message keeps its status, and neither the
    // picture nor the log entry follows.
    if (alive.gone() || !result.handedOver)
        co_return;
    // The mark waits for the relay's answer, so it is left running and not awaited; a QCoro task
    // runs on when its object is dropped. The result is moved away here, after its last use.
    auto marking = m_hooks.markSentIfLive(contactId, message.id(), std::move(result));
    Q_UNUSED(marking);
    m_hooks.maybeSendAvatar(peer);
    logState(u"msg", u"send", Json { { "to", peer }, { "wire", *message.wireId() }, { "kind", item.logKind } });
}

QCoro::Task<SmallKindsSend::Outcome> SmallKindsSend::toGroup(
    QString contactId, Group group, Message message, InlineKind item)
{
    const LifeToken::Watch alive = m_life.watch();
    const std::optional<QString> me = m_hooks.ownAccountId();
    // Needs a known own account that is still a member of a group that has not ended.
    // sendExpression turns the refusal into false; sendContactShare ignores it.
    if (!me || !group.isMember(*me) || group.ended())
        co_return Outcome::groupRefused;
    FanOutResult result;
    try {
        auto fanning
            = m_hooks.fanOutMany(group.othersExcept(*me), payload(message, item, &group, true).encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (alive.gone())
        co_return Outcome::sentOrQueued;
    // Reached after a failed fan-out too, so the user's own devices get their copy either way. It
    // leaves out the handle, which serves only the other members.
    auto syncing = m_hooks.selfSyncSent(QString(), payload(message, item, &group, false).json());
    co_await std::move(syncing);
    if (alive.gone())
        co_return Outcome::sentOrQueued;
    if (result.handedOver) {
        auto marking = m_hooks.markSentIfLive(contactId, message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    logState(u"group", u"send", Json { { "wire", *message.wireId() }, { "kind", item.logKind } });
    co_return Outcome::sentOrQueued;
}

// Builds the payload from the stored message, so the members' copy and the own devices' copy share
// the same wire id and content. A null group leaves out the group id and epoch, as for a direct
// chat.
MessagePayload SmallKindsSend::payload(
    const Message& message, const InlineKind& item, const Group* group, bool withHandle) const
{
    MessagePayload out;
    if (group)
        out.setGroup(group->id(), group->epoch());
    out.set("mid", message.wireId().value_or(QString()));
    if (const QString handle = m_hooks.ownHandle().value_or(QString()); withHandle && !handle.isEmpty())
        out.set("h", handle);
    send_wire::merge(out, send_wire::msgWire(message));
    out.set(item.key, item.value);
    return out;
}

} // namespace velkani
