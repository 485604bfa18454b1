/*
 * Sends texts and metadata changes to a group's members, and a copy of each to the user's other
 * devices. sendText builds the message and returns its wire id while deliver goes on to store it,
 * fan it out, copy it and mark it sent. broadcastMeta signs a change, has it remembered, then
 * sends it. Both coroutines watch m_life and stop after a wait if this object has gone, since the
 * hooks and m_selfSync are reached through it.
 */
#include "app/state/send/group_send.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/group_meta_writer.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"
#include "app/state/wire/wire_json.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> GroupSend::sendText(const Conversation& conversation, const QString& text,
    const SendOptions& options, const std::optional<QString>& echoParent)
{
    const std::optional<Group>& group = conversation.group();
    const std::optional<QString> me = m_hooks.account.accountId();
    // Without a group or an account there is no notice, only nullopt; an ended group or lost
    // membership also tells the user why.
    if (!group || !me)
        return std::nullopt;
    const QString conversationId = conversation.contact().id();
    if (group->ended() || !group->isMember(*me)) {
        // An ended group takes precedence, so a former member of an ended group reads the ended
        // notice.
        notice(conversationId, group->ended() ? kEndedNotice : kNotMemberNotice);
        return std::nullopt;
    }
    // Only groups with echo on get a tag. Without an identity that tag is present but empty.
    const std::optional<QString> tag
        = group->echo() ? std::optional<QString>(echoTag(group->id())) : std::optional<QString>();
    // Handed to outgoing along with the message, so that a value set there travels on to the
    // peers' payload.
    qint64 ttl = 0;
    Message message = m_text.outgoing(conversationId, text, options, ttl);
    message.setEchoTag(tag);
    message.setParentWire(echoParent);
    // Read before the message is moved into deliver.
    std::optional<QString> wire = message.wireId();
    // A QCoro task starts at once and runs on after its handle is dropped, so the caller has the
    // wire id without waiting for delivery.
    auto sending = deliver(GroupText { conversationId, *group, group->othersExcept(*me), std::move(message), ttl });
    Q_UNUSED(sending);
    return wire;
}

QCoro::Task<> GroupSend::deliver(GroupText text)
{
    const LifeToken::Watch life = m_life.watch();
    // Storing is started before notify but awaited after it, so listeners hear of the message
    // without waiting for the store to finish.
    auto storing = m_text.placeAndStore(text.conversationId, text.message);
    m_hooks.notify();
    co_await std::move(storing);
    if (life.gone())
        co_return;

    const QStringList& members = text.members;
    const QString wire = text.message.wireId().value_or(QString());
    FanOutResult result;
    try {
        // The peers' payload is built with true, which adds the handle and the ttl.
        auto fanning
            = m_hooks.roads.sessionLayer().fanout.fanOutMany(members, textPayload(text, true).encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (life.gone())
        co_return;
    // The copy goes whatever the fan-out reached, so the user's devices show the text.
    auto syncing = m_selfSync.send(QString(), textPayload(text, false).json());
    co_await std::move(syncing);
    if (life.gone())
        co_return;
    // Reached after a failed fan-out too, when result is still as constructed; the message is
    // marked sent only if something was handed over.
    if (result.handedOver) {
        auto marking = m_text.markSentOnAnswer(text.conversationId, text.message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    logState(u"group", u"send", Json { { "wire", wire }, { "to", members.size() } });
}

// Builds one text in two forms. Peers get the user's handle and the ttl on top; the copy for the
// user's own devices leaves both out and is otherwise put together by the same steps.
MessagePayload GroupSend::textPayload(const GroupText& text, bool forPeers) const
{
    const Message& message = text.message;
    MessagePayload payload;
    payload.setGroup(text.group.id(), text.group.epoch());
    send_wire::setTextBody(payload, message);
    if (const QString handle = m_hooks.account.handle().value_or(QString()); forPeers && !handle.isEmpty())
        payload.set("h", handle);
    send_wire::merge(payload, send_wire::permsToWire(message));
    if (forPeers)
        payload.setTtl(text.ttl);
    payload.setText("en", message.echoTag()).setText("ep", message.parentWire());
    send_wire::merge(payload, send_wire::msgWire(message));
    return payload;
}

void GroupSend::notice(const QString& conversationId, const QString& text)
{
    // A chat that is not loaded gets no notice line, but listeners are told either way.
    if (Conversation* chat = m_hooks.chats.loadedConversation(conversationId))
        m_hooks.chats.insertSystemNotice(*chat, text);
    m_hooks.notify();
}

QString GroupSend::echoTag(const QString& groupId) const
{
    const VelkaniIdentity* identity = m_hooks.account.identity();
    // The tag is derived from the identity's echo key and the group id, so it cannot be made
    // before an identity exists.
    return identity ? VelkaniIdentity::echoTag(identity->echoKey(), groupId) : QString();
}

// The order matters: the metadata is signed, remembered, sent to the members and last copied to
// the user's devices. If this object goes during a wait, the later steps are skipped.
QCoro::Task<> GroupSend::broadcastMeta(Group group, QString op, QStringList alsoTo)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.account.accountId();
    if (!me)
        co_return;
    GroupMetaChange change { .op = op,
        .by = *me,
        .handles = memberHandles(group, *me),
        .avatar = std::nullopt,
        .ownHandle = m_hooks.account.handle() };
    change.avatar = m_hooks.groups.avatar(group.id());
    // Used only before the first wait, so the pointer is not held while the coroutine sleeps.
    const VelkaniIdentity* identity = m_hooks.account.identity();
    Json message;
    try {
        message = groupMetaMessage(group, change, identity);
    } catch (const std::exception& error) {
        // Receivers decide what unsigned metadata may change.
        EventLog::instance().logError(u"group_meta_sign_fail", error);
        message = groupMetaMessage(group, change, nullptr);
    }
    // A reference into message, which must therefore stay unchanged until the copy below has been
    // built.
    const Json& meta = message["grp_meta"];
    const std::optional<QString> sig
        = message.contains("sig") ? std::optional<QString>(qstr(message["sig"].get<std::string>())) : std::nullopt;
    auto remembering = m_hooks.groups.rememberMeta(group.id(), group.epoch(), meta, sig);
    co_await std::move(remembering);
    if (life.gone())
        co_return;

    // op and alsoTo are this coroutine's own values, so they are still there after the wait above.
    const QStringList to = recipients(group, *me, alsoTo);
    auto fanning = m_hooks.roads.sessionLayer().fanout.fanOutMany(to, encodeWire(message), u"none"_s);
    co_await std::move(fanning);
    if (life.gone())
        co_return;
    // The own-device copy names the metadata "meta", where the members' message has "grp_meta". An
    // unsigned change carries no "sig" here either.
    Json copy { { "grp", message["grp"] }, { "meta", meta } };
    if (sig)
        copy["sig"] = *sig;
    auto syncing = m_selfSync.send(QString(), std::move(copy));
    co_await std::move(syncing);
    if (!life.gone())
        logState(u"group", u"meta_sent", Json { { "op", op }, { "to", to.size() }, { "e", group.epoch() } });
}

// Maps member ids to handles. The user's own comes from the account, the others from what the
// chats know, and a member without a known handle is left out instead of being listed as empty.
std::map<QString, QString> GroupSend::memberHandles(const Group& group, const QString& me) const
{
    std::map<QString, QString> handles;
    for (const QString& member : group.members()) {
        QString handle;
        if (member == me) {
            handle = m_hooks.account.handle().value_or(QString());
        } else if (const std::optional<QString> known = m_hooks.chats.peerHandle(member)) {
            handle = *known;
        }
        if (!handle.isEmpty())
            handles[member] = handle;
    }
    return handles;
}

QStringList GroupSend::recipients(const Group& group, const QString& me, const QStringList& alsoTo)
{
    QStringList to = group.othersExcept(me);
    for (const QString& extra : alsoTo) {
        // Adds accounts outside the group, once each. With members me, B and C, an alsoTo of B, D,
        // D and me gives B, C, D.
        if (extra != me && !group.isMember(extra) && !to.contains(extra))
            to.append(extra);
    }
    return to;
}

} // namespace velkani
