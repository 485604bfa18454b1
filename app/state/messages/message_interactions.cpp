/*
 * Applies reactions, paid marks and view-once burns to a single message, and keeps the reveal time
 * setting. Each message change resolves its target through MessageInPlace, edits that object,
 * starts the store write and notifies. Reactions and paid marks also send a control naming the
 * message by its wire id. Those writes and sends are not awaited, so the change shows without
 * waiting for them.
 */
#include "app/state/messages/message_interactions.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/wire/message_payload.h"
#include "app/util/json_parse.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

// The copy is made only when the state has no loaded message; edits then reach the store but not
// the caller's object. The given conversation is held by reference, so this object must not
// outlive it.
MessageInPlace::MessageInPlace(const MessageSources& sources, const Conversation& conversation, const Message& message)
    : m_loaded(sources.loadedMessage(conversation.contact().id(), message.id())),
      m_chat(sources.conversation(conversation.contact().id())), m_given(conversation)
{
    if (!m_loaded)
        m_copy = message;
}

void MessageInteractions::react(const Conversation& conversation, const Message& message, const QString& emoji)
{
    MessageInPlace in(m_sources, conversation, message);
    Message& target = in.message();
    if (target.deleted())
        return;
    // An empty emoji asks for removal.
    const std::optional<QString> chosen = emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji);
    const Conversation& chat = in.chat();
    std::optional<QString> sent;
    if (chat.group()) {
        if (!reactInGroup(chat, target, chosen))
            return;
        const QMap<QString, QString>& reactions = target.reactionsBy();
        // Read back after the toggle, since the choice may have been removed; no entry leaves
        // `sent` empty. The dereference relies on reactInGroup having returned true, which
        // requires an own account id.
        if (const auto mine = reactions.constFind(*m_sources.ownAccountId()); mine != reactions.constEnd())
            sent = *mine;
    } else {
        reactOneToOne(in.chatId(), target, chosen);
        // A local chat has nobody to tell.
        if (!chat.contact().accountId())
            return;
        sent = target.reaction();
    }
    // Without a wire id the other side could not tell which message is meant, so the reaction
    // stays local.
    const std::optional<QString> wire = target.wireId();
    if (!wire)
        return;
    // A null emoji announces removal: choosing the same emoji twice sends it first, then null.
    const Json ctl { { "op", "react" }, { "target", *wire }, { "emoji", sent ? Json(*sent) : Json(nullptr) } };
    auto sending = m_sources.sendControl(chat, ctl);
    Q_UNUSED(sending);
}

void MessageInteractions::reactOneToOne(const QString& conversationId, Message& message, std::optional<QString> emoji)
{
    // Repeating the current reaction clears it; a different one replaces it.
    if (message.reaction() == emoji)
        emoji.reset();
    message.setReaction(emoji);
    auto storing = m_sources.messageStore().setReaction(conversationId, message.id(), emoji);
    Q_UNUSED(storing);
    m_sources.notify();
}

bool MessageInteractions::reactInGroup(const Conversation& conversation, Message& message, std::optional<QString> emoji)
{
    const std::optional<QString> me = m_sources.ownAccountId();
    if (!me || conversation.group()->ended())
        return false;
    // A reference into the message, so the edits below change it directly and the whole map is
    // then stored, other members' entries included.
    QMap<QString, QString>& reactions = message.reactionsBy();
    if (const auto mine = reactions.constFind(*me); mine != reactions.constEnd() && emoji == *mine)
        emoji.reset();
    if (emoji)
        reactions.insert(*me, *emoji);
    else
        reactions.remove(*me);
    auto storing = m_sources.messageStore().setReactionsBy(conversation.contact().id(), message.id(), reactions);
    Q_UNUSED(storing);
    m_sources.notify();
    return true;
}

void MessageInteractions::markPaid(const Conversation& conversation, const Message& message)
{
    MessageInPlace in(m_sources, conversation, message);
    Message& target = in.message();
    const std::optional<QString> wire = target.wireId();
    if (target.mediaKind() != MediaKind::pay || !wire)
        return;
    Json body = parseJson(target.text());
    // An already paid request stops here, so a repeated call neither stores nor sends again.
    if (!body.is_object() || jsonread::isTrue(jsonread::member(body, "paid")))
        return;
    // Only this field changes; the rest of the body is written back with it.
    body["paid"] = true;
    const QString text = qstr(body.dump());
    target.setText(text);
    // The body changes, not what the requester wrote: no edited mark.
    auto storing = m_sources.messageStore().updateMessageBody(in.chatId(), target.id(), text);
    Q_UNUSED(storing);
    auto sending = m_sources.sendControl(in.chat(), Json { { "op", "pay_done" }, { "target", *wire } });
    Q_UNUSED(sending);
    logState(u"pay", u"mark_paid_sent", Json { { "wire", *wire } });
    m_sources.notify();
}

void MessageInteractions::burnViewOnce(const Conversation& conversation, const Message& message)
{
    MessageInPlace in(m_sources, conversation, message);
    Message& target = in.message();
    if (!target.viewOnce() || target.viewed())
        return;
    target.setViewed(true);
    target.setText(QString());
    // The file must be deleted before the path is cleared, because the path is read from the
    // message itself.
    VelkaniStorage::instance().deleteSealed(target.mediaPath());
    target.setMediaPath(std::nullopt);
    target.setMediaKey(std::nullopt);
    auto storing = m_sources.messageStore().burnMessage(in.chatId(), target.id());
    Q_UNUSED(storing);
    m_sources.notify();
}

bool MessageInteractions::canCopy(const Message& message)
{
    // Copying is allowed unless the deny bit is set, so permissions of 0 allow it.
    return (message.perms() & kDenyCopy) == 0;
}

QCoro::Task<> MessageInteractions::setViewOnceRevealSec(qint64 seconds)
{
    // Taken before the wait, because this object may be destroyed while the save runs; after
    // resuming, members are touched only once the check has passed.
    const LifeToken::Watch life = m_life.watch();
    // 5000 becomes 3600 and -5 becomes 0; the same clamped value is kept, saved and logged.
    const qint64 clamped = std::clamp<qint64>(seconds, 0, kMaxRevealSec);
    m_more.keepViewOnceRevealSec(clamped);
    auto saving = saveQuietly(m_more.settings->saveViewOnceRevealSec(clamped));
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"ui", u"view_once_reveal_sec", Json { { "s", clamped } });
    m_sources.notify();
}

} // namespace velkani
