/*
 * Takes in copies of messages and controls that the account itself sent from another device, so
 * that this device shows them as the user's own. A copy goes by its "grp" member to the group
 * path, otherwise to the direct chat named in "to". New messages are checked against the wire ids
 * already held, placed in the loaded chat, written to the message store and announced to the
 * listeners. Edits and late link cards look for their target among the loaded messages first and
 * in the store second. The handlers are coroutines, and after an await they reach the state only
 * through a QPointer, since it may be gone by then.
 */
#include "app/state/sync/self_sync_in.h"

#include "app/data/message_store.h"
#include "app/models/json_read.h"
#include "app/state/app_state.h"
#include "app/state/boot/id_counters.h"
#include "app/state/chats/chats_family.h"
#include "app/state/common/media_words.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/groups/groups_family.h"
#include "app/state/groups/outside_ids.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/media/media_family.h"
#include "app/state/message_placement.h"
#include "app/state/messages/messages_family.h"
#include "app/state/road/inbound_road.h"
#include "app/state/send/send_family.h"
#include "app/state/wire/message_payload_reader.h"
#include "app/util/clock.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

void SelfSyncIn::notify()
{
    // Nothing of the values changes: the listeners read the chats again.
    m_state.update([](AppStateValues&) {});
}

// Keeps a redelivered copy from becoming a second message. Only the user's own messages count,
// both the loaded ones and the wires the chat keeps in pastMineWires. A copy without a wire id
// cannot be recognised and counts as new.
bool SelfSyncIn::_alreadyHaveMineWire(const Conversation& chat, const std::optional<QString>& wire)
{
    if (!wire)
        return false;
    const QList<Message>& messages = chat.messages();
    const bool loaded = std::any_of(
        messages.begin(), messages.end(), [&wire](const Message& m) { return m.mine() && m.wireId() == wire; });
    return loaded || chat.pastMineWires().contains(*wire);
}

QCoro::Task<> SelfSyncIn::_handleSelfSync(Json copy, std::optional<qint64> relayAtMs)
{
    if (const Json* grp = jsonread::member(copy, "grp")) {
        if (!grp->is_object())
            co_return;
        auto applying = _handleGroupSelfSync(*grp, std::move(copy), relayAtMs);
        co_await std::move(applying);
        co_return;
    }
    const QString peer = jsonread::textAt(copy, "to").value_or(QString());
    // A direct copy needs a valid account id and loaded chats; without either it is dropped here
    // and not queued.
    if (!RelayUrl::isValidAccountId(peer) || !m_state.loadedConversations())
        co_return;
    // The absence of "ctl" is what makes a copy a message. A "ctl" of another type than object
    // drops the copy, so a malformed control is never stored as a message.
    const Json* ctl = jsonread::member(copy, "ctl");
    if (!ctl) {
        auto storing = storeCopy(peer, std::move(copy), relayAtMs);
        co_await std::move(storing);
        co_return;
    }
    if (!ctl->is_object())
        co_return;
    // An op other than these three, or a missing one, changes nothing.
    const QString op = jsonread::textAt(*ctl, "op").value_or(QString());
    if (op == u"keeporig") {
        m_state.chats().marks().putKeepOriginals(peer, jsonread::isTrue(jsonread::member(*ctl, "on")));
    } else if (op == u"edit") {
        auto editing = applyEdit(peer, *ctl);
        co_await std::move(editing);
    } else if (op == u"lp") {
        auto attaching = applyLateCard(peer, *ctl);
        co_await std::move(attaching);
    }
}

// Stores a direct message as the user's own. The whole copy goes through the same payload reader
// as a received message, then the duplicate check, and only then is a row built.
QCoro::Task<> SelfSyncIn::storeCopy(QString peer, Json copy, std::optional<qint64> relayAtMs)
{
    const QPointer<AppState> state(&m_state);
    // Read as the peer's own message would be: a member of the wrong type drops it.
    const std::optional<ReceivedPayload> payload = readMessagePayload(QByteArray::fromStdString(copy.dump()), false);
    if (!payload)
        co_return;
    m_state._maybeUnarchive(peer);
    Conversation& chat = m_state._connectedConversationFor(peer, false);
    const QString chatId = chat.contact().id();
    const std::optional<QString>& wire = payload->wireId;
    if (_alreadyHaveMineWire(chat, wire))
        co_return;
    MessageStatus status = MessageStatus::sent;
    // A receipt can overtake the copy of the message it belongs to; the status kept for this wire
    // then replaces plain "sent".
    if (wire) {
        if (const std::optional<MessageStatus> early = m_state.inbound().earlyReceipts().take(*wire))
            status = *early;
    }
    const qint64 now = Clock::instance().nowMs();
    Message message(m_state.ids().nextSelfSyncId(), true, payload->text, now);
    // Worked out from the copy's "sts" and the relay's time. It is also where a ttl starts
    // counting, with the local time as the fallback: sent at 1,000,000 ms with a ttl of 60 s, the
    // message expires at 1,060,000 ms, however late the copy arrives.
    const std::optional<qint64> sentAt = InboundRoad::inSentAt(copy.value("sts", Json()), relayAtMs);
    message.setSentAt(sentAt);
    message.setStatus(status);
    message.setViewOnce(payload->viewOnce);
    message.setWireId(wire);
    message.setReplyToText(payload->replyText);
    message.setReplyToWire(payload->replyWire);
    message.setForwardHops(payload->forwardHops);
    message.setPerms(payload->deniedPerms);
    if (!payload->viewOnce)
        message.setLinkPreview(payload->linkPreview);
    // A disappearing message goes on every device when the sender's does.
    if (payload->ttl)
        message.setExpiresAt(sentAt.value_or(now) + *payload->ttl * 1000);
    // The chat is changed before anything is awaited, so the reference to it is still good and the
    // listeners see the message without waiting for the store. The message is moved away on the
    // next line and must not be used after that.
    m_state.placement().placeMessage(chat, message);
    auto inserting = m_state.messageStore().insertMessage(chatId, std::move(message));
    notify();
    co_await std::move(inserting);
    if (!state)
        co_return;
    state->_log(u"msg"_s, u"selfsync_recv"_s, Json { { "to", peer }, { "wire", wire ? Json(*wire) : Json() } });
}

// Tries the group's metadata first, then a control, then a message; the first that fits ends the
// handling. Only metadata may concern a group without a chat here, the other two need the loaded
// conversation.
QCoro::Task<> SelfSyncIn::_handleGroupSelfSync(Json grp, Json copy, std::optional<qint64> relayAtMs)
{
    const QPointer<AppState> state(&m_state);
    const QString gid = jsonread::textAt(grp, "id").value_or(QString());
    if (!isValidGroupId(gid))
        co_return;
    const QString me = m_state.values().accountId.value_or(QString());
    // The group may be new to this device: its metadata needs no chat.
    if (const Json* meta = jsonread::member(copy, "meta"); meta && meta->is_object()) {
        // A missing or non-numeric epoch is passed on as 0.
        const qint64 epoch = jsonread::number(jsonread::member(grp, "e")).value_or(0);
        auto adopting = m_state.groups().adoption().adopt(me, gid, epoch, *meta, jsonread::textAt(copy, "sig"));
        co_await std::move(adopting);
        co_return;
    }
    // No list means the chats are not loaded yet; such a copy is dropped just like one for an
    // unknown group.
    QList<Conversation>* chats = m_state.loadedConversations();
    Conversation* chat = chats ? GroupMetadata::groupConvo(*chats, gid) : nullptr;
    if (!chat)
        co_return;
    const QString chatId = chat->contact().id();
    if (const Json* ctl = jsonread::member(copy, "ctl"); ctl && ctl->is_object()) {
        // The account itself is given as the sender, and selfSync tells the shared control code
        // that this came from the user's own device.
        auto applying = m_state.inbound().groupControls().applyGroupControl(
            me, chatId, *ctl, GroupControlOptions { .relayAtMs = relayAtMs, .selfSync = true });
        co_await std::move(applying);
        if (state)
            state->_log(u"group"_s, u"selfsync_recv"_s, Json { { "kind", "ctl" } });
        co_return;
    }
    const std::optional<ReceivedPayload> payload = readMessagePayload(QByteArray::fromStdString(copy.dump()), false);
    if (!payload || _alreadyHaveMineWire(*chat, payload->wireId))
        co_return;
    const std::optional<QString>& wire = payload->wireId;
    // The text starts empty and the branch that fits the copy's kind fills it in.
    Message message(m_state.ids().nextSelfSyncId(), true, QString(), Clock::instance().nowMs());
    message.setSentAt(InboundRoad::inSentAt(copy.value("sts", Json()), relayAtMs));
    message.setStatus(MessageStatus::sent);
    message.setWireId(wire);
    Json logged { { "wire", wire ? Json(*wire) : Json() } };
    // Both coordinates must be present and numeric. With only one of them the copy falls through
    // to the text branch, where an empty text drops it.
    const Json* location = jsonread::member(copy, "loc");
    const Json* lat = location ? jsonread::member(*location, "lat") : nullptr;
    const Json* lon = location ? jsonread::member(*location, "lon") : nullptr;
    std::optional<QString> mediaKey;
    // Media is looked at first, so a "media" member that is no object drops the copy even if it
    // has a text.
    if (const Json* media = jsonread::member(copy, "media")) {
        if (!media->is_object())
            co_return;
        mediaKey = takeMedia(message, *media, *payload);
        logged["kind"] = jsonread::textAt(*media, "kind").value_or(QString());
    } else if (payload->poll) {
        // A poll is kept as JSON in the message text. Question "Lunch?" with options "A" and "B"
        // gives "q": "Lunch?", "o": ["A", "B"] and an empty "v"; an anonymous one has "a": true
        // and an empty "t" instead of "v".
        Json body { { "q", payload->poll->question }, { "o", Json::array() } };
        for (const QString& option : payload->poll->options)
            body["o"].push_back(option);
        if (payload->poll->anonymous)
            body["a"] = true;
        body[payload->poll->anonymous ? "t" : "v"] = Json::object();
        if (payload->poll->note)
            body["n"] = *payload->poll->note;
        message.setText(qstr(body.dump()));
        message.setMediaKind(MediaKind::poll);
        logged["kind"] = "poll";
    } else if (lat && lon && lat->is_number() && lon->is_number()) {
        message.setText(plainLocationText(lat->get<double>(), lon->get<double>()));
        message.setMediaKind(MediaKind::location);
        message.setReplyToText(payload->replyText);
        message.setReplyToWire(payload->replyWire);
        logged["kind"] = "loc";
    } else {
        // An expression or a contact card carries no text and is dropped too.
        if (payload->text.isEmpty())
            co_return;
        message.setText(payload->text);
        message.setViewOnce(payload->viewOnce);
        message.setReplyToText(payload->replyText);
        message.setReplyToWire(payload->replyWire);
        message.setForwardHops(payload->forwardHops);
        message.setPerms(payload->deniedPerms);
        if (!payload->viewOnce)
            message.setLinkPreview(payload->linkPreview);
        message.setEchoTag(payload->echoTag);
    }
    m_state.placement().placeMessage(*chat, message);
    // Passed as a copy, unlike in storeCopy, because the download below still needs the message.
    auto inserting = m_state.messageStore().insertMessage(chatId, message);
    notify();
    co_await std::move(inserting);
    if (!state)
        co_return;
    // The file comes from the relay as a member's would, once the row is there.
    if (Conversation* placed = mediaKey ? state->loadedConversation(chatId) : nullptr) {
        // The conversation was looked up again by id, since the earlier pointer may not have
        // outlived the await. The download is not awaited: the task runs on by itself and the log
        // line does not wait for the file.
        auto downloading = state->media()._downloadMedia(*placed, std::move(message), *mediaKey);
        Q_UNUSED(downloading);
    }
    state->_log(u"group"_s, u"selfsync_recv"_s, logged);
}

std::optional<QString> SelfSyncIn::takeMedia(Message& message, const Json& media, const ReceivedPayload& payload)
{
    // The permissions are noted under the wire id, so the caller must have set it on the message
    // before. The returned key is the one the descriptor brought; without one no download starts.
    message.setPerms(m_state.media()._noteWirePerms(message.wireId(), media));
    media_words::takeDescriptor(message, media);
    message.setReplyToText(payload.replyText);
    message.setReplyToWire(payload.replyWire);
    return message.mediaKey();
}

// Looks only at the user's own messages, so a control can never alter one written by somebody
// else. The pointer leads into the chat's list and is good only until that list changes, so
// callers must not keep it across an await.
Message* SelfSyncIn::loadedMine(const QString& chatId, const QString& wire)
{
    Conversation* chat = m_state.loadedConversation(chatId);
    if (!chat)
        return nullptr;
    QList<Message>& messages = chat->messages();
    const auto mine = std::find_if(
        messages.begin(), messages.end(), [&wire](const Message& m) { return m.mine() && m.wireId() == wire; });
    return mine == messages.end() ? nullptr : &*mine;
}

QCoro::Task<std::optional<Json>> SelfSyncIn::storedMine(QString chatId, QString wire)
{
    auto finding = m_state.messageStore().messageByWire(chatId, wire);
    std::optional<Json> row = co_await std::move(finding);
    // The same ownership rule for stored rows: a row whose "mine" is missing or not 1 is treated
    // as not found.
    if (!row || jsonread::number(jsonread::member(*row, "mine")) != 1)
        co_return std::nullopt;
    co_return row;
}

QCoro::Task<> SelfSyncIn::applyEdit(QString peer, Json ctl)
{
    const std::optional<QString> target = jsonread::textAt(ctl, "target");
    const std::optional<QString> text = jsonread::textAt(ctl, "text");
    // A blank text is no edit: "  " drops the control, while " hi " is stored untrimmed.
    if (!target || !text || text->trimmed().isEmpty())
        co_return;
    const QString chatId = m_state._connectedConversationFor(peer, false).contact().id();
    if (Message* mine = loadedMine(chatId, *target)) {
        // A deleted message stays deleted; an edit arriving late must not give it a text again.
        // The stored row gets the same test below.
        if (mine->deleted())
            co_return;
        mine->setText(*text);
        mine->setEdited(true);
        // A copy, so that the calls below do not depend on the pointer into the list.
        const Message edited = *mine;
        auto storing = m_state.messageStore().updateMessageText(chatId, edited.id(), *text);
        m_state.messages()._focusSourceChanged(chatId, edited);
        notify();
        co_await std::move(storing);
        co_return;
    }
    // Not loaded: the stored row of the user's own, when there is one.
    const QPointer<AppState> state(&m_state);
    // The listeners are not notified on this path, because no loaded message changes.
    auto finding = storedMine(chatId, *target);
    const std::optional<Json> row = co_await std::move(finding);
    if (!state || !row || jsonread::number(jsonread::member(*row, "deleted")).value_or(0) != 0)
        co_return;
    const std::optional<QString> id = jsonread::textAt(*row, "id");
    if (!id)
        co_return;
    auto storing = state->messageStore().updateMessageText(chatId, *id, *text);
    co_await std::move(storing);
}

QCoro::Task<> SelfSyncIn::applyLateCard(QString peer, Json ctl)
{
    const std::optional<QString> target = jsonread::textAt(ctl, "target");
    const Json* lp = jsonread::member(ctl, "lp");
    // Parsed before any lookup, so an unreadable card ends here. The loaded path uses the parsed
    // card; the stored path hands over the whole control.
    const std::optional<LinkPreview> card = lp ? LinkPreview::fromJson(*lp) : std::nullopt;
    if (!target || !card)
        co_return;
    Conversation& chat = m_state._connectedConversationFor(peer, false);
    const QString chatId = chat.contact().id();
    if (Message* mine = loadedMine(chatId, *target)) {
        m_state.send().attachLateCard(chat, *mine, *card);
        co_return;
    }
    // From here on only chatId is used, not the chat reference, which may be stale once the lookup
    // returns.
    const QPointer<AppState> state(&m_state);
    auto finding = storedMine(chatId, *target);
    const std::optional<Json> row = co_await std::move(finding);
    if (!state || !row)
        co_return;
    auto attaching = state->inbound().controlEffects().attachLateCardToRow(chatId, *row, ctl);
    co_await std::move(attaching);
}

} // namespace velkani
