/*
 * Takes a typed text down one road: a local note, a group text, a sealed one-to-one send, the
 * demonstration peer, or storage alone for a contact without an account. The one-to-one road
 * builds the message first, then places and stores it, seals it for the peer, copies it to the
 * user's own devices and marks it sent once the relay accepts it. If sealing or the relay fails,
 * the message stays sending for the outbox. The long coroutines run unawaited, so they check a
 * life watch after a wait before touching members. Later status changes go through setStatus,
 * which updates the loaded message and queues the stored one.
 */
#include "app/state/send/text_send.h"

#include "app/state/account/account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/official_assistant.h"

#include "app/crypto/session/preview_seal.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/send/group_send.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The demonstration peer's answers, chosen by the sent text's length.
const QStringList kDemoReplies { u"got it 👍"_s, u"nice — this is encrypted end to end, right?"_s,
    u"yep, works on my end"_s, u"sending that over now"_s, u"talk in a bit"_s, u"🔒"_s };

constexpr qint64 kNoSaveBits = kDenySave | kDenyForward | kDenyCopy;

} // namespace

// Only binds the references: SendFamily constructs this object before its group sender, so nothing
// may be called on the group here.
TextSend::TextSend(
    const SendHooks& hooks, SendLower lower, SelfSyncOut& selfSync, GroupSend& group, OfficialAssistant& assistant)
    : m_hooks(hooks), m_lower(lower), m_selfSync(selfSync), m_group(group), m_assistant(assistant),
      m_statusWrites(hooks.chats.store)
{
}

std::optional<QString> TextSend::sendMessage(const Conversation& conversation, QString text, SendOptions options)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Changes only this by-value copy of the options; the text itself still goes out, without its
    // card.
    if (options.viewOnce || m_hooks.account.duressActive())
        options.linkPreview.reset();
    // A copy: accepting a request may change the list the caller's reference points into.
    const Conversation chat = conversation;
    const std::optional<QString>& account = chat.contact().accountId();
    if (m_hooks.chats.isRequest(account))
        m_hooks.chats.acceptRequest(chat);
    if (m_hooks.chats.isBlocked(account))
        return std::nullopt;
    // Checked before the group and account roads, so a note is stored locally and never reaches
    // the session layer.
    if (chat.contact().isSaved() || chat.contact().isFocus()) {
        storeNote(chat, text, options);
        return std::nullopt;
    }
    if (chat.group())
        return m_group.sendText(chat, text, options, std::nullopt);
    if (account) {
        // Preparing runs synchronously, so the wire id exists before the send starts. It is copied
        // out because deliver takes the message over.
        PreparedText prepared = prepare(chat, text, options);
        std::optional<QString> wire = prepared.message.wireId();
        // A QCoro coroutine starts at once and runs on after its task is dropped. By the time this
        // call returns, the text is already placed in the loaded conversation, so the assistant's
        // answer below is asked for after it.
        auto sending = deliver(chat, std::move(prepared));
        Q_UNUSED(sending);
        if (OfficialAccount::isOfficial(*account))
            m_assistant.reply(chat, text);
        return wire;
    }
    if (chat.contact().demo()) {
        sendToDemo(chat, text, options);
        return std::nullopt;
    }
    storeUnconnected(chat, text, options);
    return std::nullopt;
}

// Keeps the resolved lifetime beside the message: the payload needs the seconds, while the message
// holds only the expiry worked out from them.
TextSend::PreparedText TextSend::prepare(
    const Conversation& conversation, const QString& text, const SendOptions& options)
{
    qint64 ttl = 0;
    Message message = outgoing(conversation.contact().id(), text, options, ttl);
    return PreparedText { std::move(message), ttl };
}

Message TextSend::outgoing(const QString& contactId, const QString& text, const SendOptions& options, qint64& ttl)
{
    // Below 0 stands for the chat's timer, while 0 is an explicit choice that overrides it. With a
    // chat timer of 3600, -1 gives 3600 and 0 stays 0.
    ttl = options.msgTtlSec;
    if (ttl < 0)
        ttl = m_hooks.chats.disappearingSeconds(contactId);
    // Wire id, permissions, then the local id: the order every sender keeps.
    const QString wire = newWireId();
    // Disarms no-save as it reads it, so build the message once per send; a second build would
    // lose the restriction.
    const qint64 perms = consumeSendPerms();
    Message message = ownMessage(text, MessageStatus::sending, options);
    message.setViewOnce(options.viewOnce);
    message.setWireId(wire);
    message.setPerms(perms);
    message.setExpiresAt(send_wire::expiryFrom(ttl));
    return message;
}

// Does none of sendMessage's trimming, request or block handling. It is no coroutine itself: the
// message is built before the call returns, and the task handed back is deliver's.
QCoro::Task<> TextSend::sendReal(Conversation conversation, QString text, SendOptions options)
{
    PreparedText prepared = prepare(conversation, text, options);
    return deliver(std::move(conversation), std::move(prepared));
}

// Takes its arguments by value because the coroutine outlives the caller's objects.
QCoro::Task<> TextSend::deliver(Conversation conversation, PreparedText prepared)
{
    const LifeToken::Watch life = m_life.watch();
    const QString contactId = conversation.contact().id();
    const QString peer = conversation.contact().accountId().value_or(QString());
    const qint64 ttl = prepared.ttl;
    const Message message = std::move(prepared.message);
    // Placing happens before the first suspension, so the notify below shows the text while the
    // database still writes. Waiting for the insert then keeps the later status write behind it.
    auto storing = placeAndStore(contactId, message);
    m_hooks.notify();
    co_await std::move(storing);
    if (life.gone())
        co_return;

    // Members for the peer alone; the copy for the user's own devices is built with an empty
    // object instead.
    Json peerOnly = Json::object();
    if (const QString handle = m_hooks.account.handle().value_or(QString()); !handle.isEmpty())
        peerOnly["h"] = handle;
    const Json preAuth = preAuthWire(peer);
    for (const auto& [key, value] : preAuth.items())
        peerOnly[key] = value;
    const QByteArray bytes = textPayload(message, ttl, peerOnly).encode();
    auto previewing = previewFor(
        m_hooks.account.previewSeed(), m_hooks.account.richPreviews(), message.text(), peer, message.viewOnce());
    const std::optional<QString> preview = co_await std::move(previewing);
    if (life.gone())
        co_return;

    FanOutOptions fan;
    fan.pv = preview;
    FanOutResult result;
    try {
        auto sealing = m_hooks.roads.sessionLayer().fanout.sealFanOut(peer, bytes, u"msg"_s, fan);
        result = co_await std::move(sealing);
    } catch (const std::exception& error) {
        // The message stays sending for the outbox.
        EventLog::instance().logError(u"send_seal_fail", error);
        co_return;
    }
    if (life.gone())
        co_return;
    // Without a handover there is no own-device copy and no status change; the message stays
    // sending.
    if (!result.handedOver) {
        logState(u"error", u"send_no_session", Json { { "to", peer } });
        co_return;
    }
    // Not awaited, so the own-device copy need not wait for the relay's answer.
    auto marking = markSentOnAnswer(contactId, message.id(), result);
    Q_UNUSED(marking);
    logState(u"msg", u"send", Json { { "to", peer }, { "wire", *message.wireId() } });
    auto syncing = m_selfSync.send(peer, textPayload(message, ttl, Json::object()).json());
    co_await std::move(syncing);
    if (!life.gone())
        m_lower.account.profileDistribution().maybeSendAvatar(peer);
}

QString TextSend::newWireId()
{
    return m_hooks.account.nextWireId();
}

// One-shot: an armed no-save yields the three deny bits and is switched off, so the following
// message gets 0 unless it is armed again.
qint64 TextSend::consumeSendPerms()
{
    if (!m_hooks.account.noSaveArmed())
        return 0;
    m_hooks.account.setArmNoSave(false);
    logState(u"trust", u"nosave_applied", Json { { "p", kNoSaveBits } });
    m_hooks.notify();
    return kNoSaveBits;
}

Json TextSend::preAuthWire(const QString& accountId) const
{
    const std::optional<QString> token = m_hooks.account.preAuthFrom(accountId);
    return token ? Json { { "pa", *token } } : Json::object();
}

// Null when the chat is not loaded. Look the chat up again after a wait instead of keeping the
// pointer, as the list may have changed.
Conversation* TextSend::find(const QString& contactId) const
{
    return m_hooks.chats.loadedConversation(contactId);
}

// A chat that is not loaded skips the placing but still gets its row. The message is moved into
// the store only after the placing has used it.
QCoro::Task<bool> TextSend::placeAndStore(QString contactId, Message message)
{
    if (Conversation* chat = find(contactId))
        m_hooks.chats.placeMessage(*chat, message);
    auto inserting = m_hooks.chats.store()->insertMessage(contactId, std::move(message));
    co_return co_await std::move(inserting);
}

// Sets what the roads share. Wire id, permissions, expiry and view-once are left to the callers
// that need them.
Message TextSend::ownMessage(const QString& text, MessageStatus status, const SendOptions& options) const
{
    Message message(m_hooks.account.nextLocalId(u"m"), true, text, Clock::instance().nowMs());
    message.setStatus(status);
    message.setReplyToText(options.replyToText);
    message.setReplyToWire(options.replyToWire);
    message.setForwardHops(options.fwdHops);
    message.setLinkPreview(options.linkPreview);
    return message;
}

// Starts as read, since no peer will send a receipt, and has no wire id.
void TextSend::storeNote(const Conversation& conversation, const QString& text, const SendOptions& options)
{
    auto storing = placeAndStore(conversation.contact().id(), ownMessage(text, MessageStatus::read, options));
    Q_UNUSED(storing);
    logState(u"msg", conversation.contact().isFocus() ? u"focus_note" : u"saved_note", Json::object());
    m_hooks.notify();
}

void TextSend::sendToDemo(const Conversation& conversation, const QString& text, const SendOptions& options)
{
    Message message = ownMessage(text, MessageStatus::sent, options);
    message.setViewOnce(options.viewOnce);
    // Copied before the message is moved away; the simulated receipts find the message by it.
    const QString messageId = message.id();
    auto storing = placeAndStore(conversation.contact().id(), std::move(message));
    Q_UNUSED(storing);
    m_hooks.notify();
    auto answering = simulateDemoPeer(conversation.contact().id(), messageId, text);
    Q_UNUSED(answering);
}

QCoro::Task<> TextSend::simulateDemoPeer(QString contactId, QString messageId, QString sentText)
{
    const LifeToken::Watch life = m_life.watch();
    co_await delayFor(kDemoDelivered);
    if (life.gone())
        co_return;
    setStatus(contactId, messageId, MessageStatus::delivered);
    if (Conversation* chat = find(contactId)) {
        chat->setTyping(true);
        m_hooks.notify();
    }
    // Both delays count from the send, so only the difference is left to wait: with marks at 1 s
    // and 3 s this would be 2 s.
    co_await delayFor(kDemoRead - kDemoDelivered);
    if (life.gone())
        co_return;
    setStatus(contactId, messageId, MessageStatus::read);
    if (Conversation* chat = find(contactId))
        chat->setTyping(false);
    // The remainder keeps the index within the six replies: a text of size 8 gives 8 % 6 = 2, the
    // third one.
    Message reply(m_hooks.account.nextLocalId(u"m"), false, kDemoReplies[sentText.size() % kDemoReplies.size()],
        Clock::instance().nowMs());
    reply.setStatus(MessageStatus::read);
    auto storing = placeAndStore(contactId, std::move(reply));
    Q_UNUSED(storing);
    m_hooks.notify();
}

// Leaves the text as sending without a wire id; nothing is handed to the session layer.
void TextSend::storeUnconnected(const Conversation& conversation, const QString& text, const SendOptions& options)
{
    Message message = ownMessage(text, MessageStatus::sending, options);
    message.setViewOnce(options.viewOnce);
    auto storing = placeAndStore(conversation.contact().id(), std::move(message));
    Q_UNUSED(storing);
    logState(u"msg", u"send_unconnected", Json { { "contact", EventLog::shortId(conversation.contact().id()) } });
    m_hooks.notify();
}

// Called once for the peer and once for the own devices, so both copies carry the same body,
// permissions and lifetime and differ only in `peerOnly`. The ttl is the lifetime in seconds, not
// the expiry time.
MessagePayload TextSend::textPayload(const Message& message, qint64 ttl, const Json& peerOnly)
{
    MessagePayload payload;
    send_wire::setTextBody(payload, message);
    send_wire::merge(payload, peerOnly);
    send_wire::merge(payload, send_wire::permsToWire(message));
    payload.setTtl(ttl);
    send_wire::merge(payload, send_wire::msgWire(message));
    return payload;
}

// Gives none when previews are off, the text is view-once, no seed is held or the peer is the
// official account; the text then goes out without a preview. It works on its own copies of the
// arguments, so its waits need no life check.
QCoro::Task<std::optional<QString>> TextSend::previewFor(
    std::optional<QString> previewSeed, bool richPreviews, QString text, QString peer, bool viewOnce)
{
    const std::optional<QString> ownKey = std::move(previewSeed);
    if (!richPreviews || viewOnce || !ownKey || OfficialAccount::isOfficial(peer))
        co_return std::nullopt;
    auto pairing = PreviewCrypto::pairwiseNpk(*ownKey, peer);
    const std::optional<QString> pairwise = co_await std::move(pairing);
    if (!pairwise)
        co_return std::nullopt;
    auto sealing = PreviewCrypto::seal(text, *pairwise);
    const std::optional<QString> box = co_await std::move(sealing);
    co_return box;
}

QCoro::Task<> TextSend::markSentOnAnswer(QString contactId, QString messageId, FanOutResult result)
{
    const LifeToken::Watch life = m_life.watch();
    auto answering = result.relayAnswer();
    // The life check must stay first in the condition below, because the operands after it read
    // members.
    const SendOutcome outcome = co_await std::move(answering);
    // Refused or lost items leave the message sending for the outbox.
    if (life.gone() || outcome != SendOutcome::ok || !m_lower.relay.channel() || !m_hooks.roads.channelLive())
        co_return;
    setStatus(contactId, messageId, MessageStatus::sent);
}

// Only raises a status: a sent that arrives after delivered returns early, with no write and no
// notify. When the chat or message is not loaded, the status still goes to the writer, as the
// stored row may need it.
void TextSend::setStatus(const QString& contactId, const QString& messageId, MessageStatus status)
{
    if (Conversation* chat = find(contactId)) {
        for (Message& message : chat->messages()) {
            if (message.id() != messageId)
                continue;
            // The relay's answer may come after the peer's receipt.
            if (message.status() >= status)
                return;
            message.setStatus(status);
        }
    }
    m_statusWrites.raise(contactId, messageId, status);
    m_hooks.notify();
}

} // namespace velkani
