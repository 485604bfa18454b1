/*
 * Gives the rest of the state one front for sending and passes each call to the part that does the
 * work: texts, groups, controls, cards, the assistant, locations, the outbox, scheduled texts and
 * device copies. It holds almost no logic of its own; what matters is the wiring. The callbacks
 * made by cardSends lead back into this class, so a text sent with a card still takes the ordinary
 * sendMessage path. Rules about blank texts, missing channels or repeated calls belong to the
 * parts, not here.
 */
#include "app/state/send/send_family.h"

#include "app/state/common/state_log.h"
#include "app/state/wire/send_wire.h"

namespace velkani {

SendFamily::SendFamily(SendHooks hooks, SendLower lower) : m_hooks(std::move(hooks)), m_lower(lower)
{
}

// The callbacks capture this, so the family must stay at the same address and outlive whoever
// holds them.
CardSends SendFamily::cardSends()
{
    return {
        .text =
            [this](const Conversation& conversation, const QString& text, std::optional<LinkPreview> card,
                std::optional<QString> replyToText, std::optional<QString> replyToWire) {
                // The options not named here keep their defaults. The result of sendMessage is
                // returned as it is, so the caller learns what the text path answered.
                return sendMessage(conversation, text,
                    SendOptions { .linkPreview = std::move(card),
                        .replyToText = std::move(replyToText),
                        .replyToWire = std::move(replyToWire) });
            },
        .control = [this](Conversation to, Json ctl) { return _sendControl(std::move(to), std::move(ctl)); },
        .selfSync = [this](QString peer, Json map) { return _selfSyncSent(std::move(peer), std::move(map)); },
    };
}

// Not a coroutine itself: it returns the part's own task, so awaiting it waits for the part
// directly and no second frame is made. The other methods here that return a task work the same
// way.
QCoro::Task<> SendFamily::sendMessageWithCard(
    Conversation conversation, QString text, std::optional<QString> replyToText, std::optional<QString> replyToWire)
{
    return m_cards.sendWithCard(
        std::move(conversation), std::move(text), std::move(replyToText), std::move(replyToWire));
}

QCoro::Task<std::optional<LinkPreview>> SendFamily::cardFor(QString text)
{
    return m_cards.cardFor(std::move(text));
}

QCoro::Task<> SendFamily::followWithCard(Conversation conversation, std::optional<QString> sentWire, PendingCard card)
{
    return m_cards.followWithCard(std::move(conversation), std::move(sentWire), std::move(card));
}

// Runs at once and takes the conversation and the message by reference, so the caller's own
// objects can be changed in place. _attachAndSendCard takes both by value instead, because its
// work can outlast the caller's objects.
bool SendFamily::attachLateCard(Conversation& conversation, Message& message, const LinkPreview& card)
{
    return m_cards.attachLateCard(conversation, message, card);
}

QCoro::Task<bool> SendFamily::_attachAndSendCard(
    Conversation conversation, Message message, LinkPreview card, bool repair)
{
    return m_cards.attachAndSendCard(std::move(conversation), std::move(message), std::move(card), repair);
}

QCoro::Task<std::optional<Message>> SendFamily::_sentMessageFor(Conversation conversation, std::optional<QString> wire)
{
    return m_cards.sentMessageFor(std::move(conversation), std::move(wire));
}

// Returns nothing to await, so a caller cannot tell from this call when the reply is done.
void SendFamily::_assistantReply(const Conversation& conversation, const QString& text)
{
    m_assistant.reply(conversation, text);
}

QCoro::Task<> SendFamily::_finishAssistant(Conversation conversation, AssistantAnswer answer)
{
    return m_assistant.finish(std::move(conversation), std::move(answer));
}

QCoro::Task<> SendFamily::_postAssistantBubble(
    Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card)
{
    return m_assistant.post(std::move(conversation), std::move(answer), std::move(card));
}

QCoro::Task<std::optional<LinkPreview>> SendFamily::_assistantCard(QString answerText)
{
    return m_assistant.card(std::move(answerText));
}

QCoro::Task<> SendFamily::sendLocation(Conversation conversation, std::optional<ReplyRef> reply, double lat, double lon)
{
    return m_location.sendOnce(std::move(conversation), std::move(reply), lat, lon);
}

QCoro::Task<> SendFamily::sendLiveLocation(Conversation conversation, int minutes, double lat, double lon)
{
    // The minutes and the coordinates go on as given; no range is checked at this level.
    return m_location.startLive(std::move(conversation), minutes, lat, lon);
}

QCoro::Task<> SendFamily::stopLiveLocation(Conversation conversation, Message message)
{
    return m_location.stop(std::move(conversation), std::move(message));
}

// Names the message by its ids rather than by reference, so a caller needs no live pointer to it.
void SendFamily::_applyLiveLocal(const QString& contactId, const QString& messageId, double lat, double lon)
{
    m_location.applyLocal(contactId, messageId, lat, lon);
}

QCoro::Task<> SendFamily::_flushOutbox()
{
    return m_outbox.flush();
}

QCoro::Task<> SendFamily::_redriveUndelivered(qint64 minAgeSec, std::optional<QString> onlyPeer)
{
    // The options are filled by position: the age in seconds comes first, then the peer. Changing
    // the field order in RedriveOptions would have to be followed here.
    return m_outbox.redrive(RedriveOptions { minAgeSec, std::move(onlyPeer) });
}

bool SendFamily::canResendUndelivered(const Message& message)
{
    // A static question about the message alone; it needs no outbox state and changes nothing.
    return Outbox::canResendUndelivered(message);
}

void SendFamily::resendUndelivered(const Conversation& conversation, const Message& message)
{
    m_outbox.resendUndelivered(conversation, message);
}

void SendFamily::logLinkPreviewBuilt(bool ok)
{
    // Only the outcome is logged, not the link or the text around it.
    logState(u"ui", u"link_card", Json { { "ok", ok } });
}

// Both direct callers and the text callback from cardSends arrive here, so a change to this step
// affects texts with and without a card.
std::optional<QString> SendFamily::sendMessage(const Conversation& conversation, QString text, SendOptions options)
{
    return m_text.sendMessage(conversation, std::move(text), std::move(options));
}

QCoro::Task<> SendFamily::_sendReal(Conversation conversation, QString text, SendOptions options)
{
    return m_text.sendReal(std::move(conversation), std::move(text), std::move(options));
}

std::optional<QString> SendFamily::_sendGroupText(const Conversation& conversation, const QString& text,
    const SendOptions& options, const std::optional<QString>& echoParent)
{
    return m_group.sendText(conversation, text, options, echoParent);
}

QCoro::Task<> SendFamily::_broadcastGroupMeta(Group group, QString op, QStringList alsoTo)
{
    return m_group.broadcastMeta(std::move(group), std::move(op), std::move(alsoTo));
}

// The callback from cardSends gives only the conversation and the control, leaving the options at
// their default.
QCoro::Task<> SendFamily::_sendControl(Conversation to, Json ctl, ControlSendOptions options)
{
    return m_control.sendControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> SendFamily::_sendGroupControl(Conversation to, Json ctl, ControlSendOptions options)
{
    return m_control.sendGroupControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> SendFamily::_selfSyncSent(QString peer, Json map)
{
    // Travels as an "ss" record with the peer under "to", and the number of devices reached is
    // logged.
    return m_selfSync.send(std::move(peer), std::move(map));
}

QCoro::Task<> SendFamily::_selfCtlSent(Json ctl)
{
    // Travels as "ctl" without a peer, and unlike the "ss" record its device count is not logged.
    return m_selfSync.sendControl(std::move(ctl));
}

Json SendFamily::permsToWire(const Message& message)
{
    // The resend payloads call the same send_wire function, so a message sent again describes its
    // permissions in the same form.
    return send_wire::permsToWire(message);
}

Json SendFamily::_stsWire(const Message& message)
{
    return send_wire::stsWire(message);
}

Json SendFamily::_msgWire(const Message& message)
{
    return send_wire::msgWire(message);
}

qint64 SendFamily::_expiryFrom(qint64 seconds)
{
    return send_wire::expiryFrom(seconds);
}

void SendFamily::armNoSave()
{
    // Only sets the flag on the account hook; nothing in this class clears it.
    m_hooks.account.setArmNoSave(true);
}

QString SendFamily::_newWireId()
{
    return m_text.newWireId();
}

qint64 SendFamily::_consumeSendPerms()
{
    return m_text.consumeSendPerms();
}

Json SendFamily::_preAuthWire(const QString& accountId)
{
    return m_text.preAuthWire(accountId);
}

QCoro::Task<bool> SendFamily::scheduleSend(Conversation conversation, QString text, qint64 atMs,
    std::optional<QString> replyText, std::optional<QString> replyWire)
{
    // False comes back only for a blank text. A failed save is logged by the part and does not
    // show in the result.
    return m_scheduled.schedule(
        std::move(conversation), std::move(text), atMs, std::move(replyText), std::move(replyWire));
}

QCoro::Task<> SendFamily::cancelScheduled(QString id)
{
    return m_scheduled.cancel(std::move(id));
}

QList<ScheduledSend> SendFamily::scheduledFor(const QString& contactId) const
{
    // Goes to the list through the hooks and the static reader because this method is const, while
    // the part's own list access is not. The entries returned are copies, so editing them does not
    // change the schedule.
    return ScheduledSends::entriesFor(m_hooks.chats.scheduledSends(), contactId);
}

QCoro::Task<> SendFamily::_persistScheduled()
{
    // Saves the list as it stands at the call; needed after a change made to the list outside
    // schedule and cancel.
    return m_scheduled.persist();
}

QCoro::Task<> SendFamily::_sweepScheduledSends()
{
    // Can be called on every tick: it returns at once when the list is empty, another sweep is
    // running or the duress session is active.
    return m_scheduled.sweep();
}

} // namespace velkani
