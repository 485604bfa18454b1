#include "app/state/send/group_send.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/groups/group_meta_writer.h"
#include "app/state/groups/groups_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"
#include "app/state/wire/wire_json.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> GroupSend::sendText(const Conversation& conversation, const QString& text,
    const SendOptions& options, const std::optional<QString>& echoParent)
{
    AppState& s = *m_state;
    const std::optional<Group>& group = conversation.group();
    const std::optional<QString>& me = s.values().accountId;
    if (!group || !me)
        return std::nullopt;
    const QString conversationId = conversation.contact().id();
    if (group->ended() || !group->isMember(*me)) {
        notice(conversationId, group->ended() ? kEndedNotice : kNotMemberNotice);
        return std::nullopt;
    }
    const std::optional<QString> tag
        = group->echo() ? std::optional<QString>(echoTag(group->id())) : std::optional<QString>();
    qint64 ttl = 0;
    Message message = m_text.outgoing(conversationId, text, options, ttl);
    message.setEchoTag(tag);
    message.setParentWire(echoParent);
    std::optional<QString> wire = message.wireId();
    auto sending = deliver(GroupText { conversationId, *group, group->othersExcept(*me), std::move(message), ttl });
    Q_UNUSED(sending);
    return wire;
}

QCoro::Task<> GroupSend::deliver(GroupText text)
{
    const QPointer<AppState> alive = m_state;
    AppState& s = *m_state;
    auto storing = m_text.placeAndStore(text.conversationId, text.message);
    s.notifyListeners();
    co_await std::move(storing);
    if (!alive)
        co_return;

    const QStringList& members = text.members;
    const QString wire = text.message.wireId().value_or(QString());
    FanOutResult result;
    try {
        auto fanning = s.sessionLayer().fanout.fanOutMany(members, textPayload(text, true).encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (!alive)
        co_return;
    // The copy goes whatever the fan-out reached, so the user's devices show the text.
    auto syncing = s._selfSyncSent(QString(), textPayload(text, false).json());
    co_await std::move(syncing);
    if (!alive)
        co_return;
    if (result.handedOver) {
        auto marking = m_text.markSentOnAnswer(text.conversationId, text.message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    s._log(u"group"_s, u"send"_s, Json { { "wire", wire }, { "to", members.size() } });
}

MessagePayload GroupSend::textPayload(const GroupText& text, bool forPeers) const
{
    const Message& message = text.message;
    MessagePayload payload;
    payload.setGroup(text.group.id(), text.group.epoch());
    send_wire::setTextBody(payload, message);
    if (const QString handle = m_state->settings().account.handle.value_or(QString()); forPeers && !handle.isEmpty())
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
    AppState& s = *m_state;
    if (Conversation* chat = s.loadedConversation(conversationId)) {
        auto storing = s.placement().insertSystemNotice(*chat, text);
        Q_UNUSED(storing);
    }
    s.notifyListeners();
}

QString GroupSend::echoTag(const QString& groupId) const
{
    const std::optional<VelkaniIdentity>& identity = m_state->identity();
    return identity ? VelkaniIdentity::echoTag(identity->echoKey(), groupId) : QString();
}

QCoro::Task<> GroupSend::broadcastMeta(Group group, QString op, QStringList alsoTo)
{
    const QPointer<AppState> alive = m_state;
    AppState& s = *m_state;
    const std::optional<QString> me = s.values().accountId;
    if (!me)
        co_return;
    GroupMetaChange change { .op = op,
        .by = *me,
        .handles = memberHandles(group, *me),
        .avatar = std::nullopt,
        .ownHandle = s.settings().account.handle };
    const auto& avatars = s.restoredMaps().groups.avatars;
    if (const auto it = avatars.find(group.id()); it != avatars.end())
        change.avatar = it->second;
    const std::optional<VelkaniIdentity>& identity = s.identity();
    Json message;
    try {
        message = groupMetaMessage(group, change, identity ? &*identity : nullptr);
    } catch (const std::exception& error) {
        // Receivers decide what unsigned metadata may change.
        EventLog::instance().logError(u"group_meta_sign_fail", error);
        message = groupMetaMessage(group, change, nullptr);
    }
    const Json& meta = message["grp_meta"];
    const std::optional<QString> sig
        = message.contains("sig") ? std::optional<QString>(qstr(message["sig"].get<std::string>())) : std::nullopt;
    auto remembering = s.groups().metadata().remember(group.id(), group.epoch(), meta, sig);
    co_await std::move(remembering);
    if (!alive)
        co_return;

    const QStringList to = recipients(group, *me, alsoTo);
    auto fanning = s.sessionLayer().fanout.fanOutMany(to, encodeWire(message), u"none"_s);
    co_await std::move(fanning);
    if (!alive)
        co_return;
    Json copy { { "grp", message["grp"] }, { "meta", meta } };
    if (sig)
        copy["sig"] = *sig;
    auto syncing = s._selfSyncSent(QString(), std::move(copy));
    co_await std::move(syncing);
    if (alive)
        s._log(u"group"_s, u"meta_sent"_s, Json { { "op", op }, { "to", to.size() }, { "e", group.epoch() } });
}

std::map<QString, QString> GroupSend::memberHandles(const Group& group, const QString& me) const
{
    const AppState& s = *m_state;
    std::map<QString, QString> handles;
    for (const QString& member : group.members()) {
        QString handle;
        if (member == me) {
            handle = s.settings().account.handle.value_or(QString());
        } else if (const auto it = s.collections().peerHandles.find(member); it != s.collections().peerHandles.end()) {
            handle = it->second;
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
        if (extra != me && !group.isMember(extra) && !to.contains(extra))
            to.append(extra);
    }
    return to;
}

} // namespace velkani
