#pragma once

// The send family as the screens and the other families reach it
// (state.send()): the road of one typed text, group texts and signed group
// metadata, control messages out, the copies for the user's own devices,
// the ids and permissions every sender takes, the texts scheduled for
// later, link cards, the outbox with its redrive, the official assistant's
// answers and locations. Built by the state over its hooks and the account
// family on first use. Main thread only.

#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/state/send/control_send.h"
#include "app/state/send/group_send.h"
#include "app/state/send/link_cards.h"
#include "app/state/send/location_share.h"
#include "app/state/send/official_assistant.h"
#include "app/state/send/outbox.h"
#include "app/state/send/scheduled_sends.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/state/send/text_send.h"
#include "app/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SendFamily {
public:
    // `lower` are the families below this one that it calls directly.
    SendFamily(SendHooks hooks, SendLower lower);
    SendFamily(const SendFamily&) = delete;
    SendFamily& operator=(const SendFamily&) = delete;

    // ---- texts (text_send.h) ----
    // Stores the trimmed text and sends it on the conversation's road;
    // returns before anything reaches the network, with the wire id of the
    // message when it goes to a peer.
    std::optional<QString> sendMessage(const Conversation& conversation, QString text, SendOptions options = {});
    // The one-to-one road; `options.msgTtlSec` is the lifetime (below 0 the
    // conversation's timer). Completes once the payload went to the session layer.
    QCoro::Task<> _sendReal(Conversation conversation, QString text, SendOptions options = {});

    // ---- group texts and metadata out (group_send.h) ----
    // A text to the other members of the conversation's group; returns
    // before anything reaches the network, with the wire id of the placed
    // message, none when the user cannot send there. `echoParent` is the
    // Echo post a thread reply answers.
    std::optional<QString> _sendGroupText(const Conversation& conversation, const QString& text,
        const SendOptions& options = {}, const std::optional<QString>& echoParent = std::nullopt);
    // The group's signed metadata after `op`, to the members and to the
    // `alsoTo` accounts outside the group, and to the user's devices.
    QCoro::Task<> _broadcastGroupMeta(Group group, QString op, QStringList alsoTo = {});

    // ---- controls and own-device copies (control_send.h, self_sync_out.h) ----
    // One control map to the conversation's peer, or to its group.
    QCoro::Task<> _sendControl(Conversation to, Json ctl, ControlSendOptions options = {});
    // Only the wake class and `ephemeral` of the options apply.
    QCoro::Task<> _sendGroupControl(Conversation to, Json ctl, ControlSendOptions options = {});
    // A copy for the user's other devices; `peer` is empty for a group copy.
    QCoro::Task<> _selfSyncSent(QString peer, Json map);
    // One control map {"ctl": ctl} to each of the account's other devices.
    QCoro::Task<> _selfCtlSent(Json ctl);
    // Bytes sealed for one other device of the account (self_sync_out.h);
    // the failure's text, if any.
    QCoro::Task<std::optional<QString>> _sendToOwnDevice(QString device, QByteArray bytes, QString wake)
    {
        return m_selfSync.sendToDevice(std::move(device), std::move(bytes), std::move(wake));
    }

    // ---- the wire members and ids every sender takes (send_wire.h) ----
    static Json permsToWire(const Message& message);
    static Json _stsWire(const Message& message);
    static Json _msgWire(const Message& message);
    static qint64 _expiryFrom(qint64 seconds);
    // Arms no-save for the next text or media message.
    void armNoSave();
    QString _newWireId();
    qint64 _consumeSendPerms();
    // {"pa": token} while a pre-authorisation from that peer's invite is held.
    Json _preAuthWire(const QString& accountId);

    // ---- scheduled sends (scheduled_sends.h) ----
    // False for a blank text; a due time in the past goes at the next sweep.
    QCoro::Task<bool> scheduleSend(Conversation conversation, QString text, qint64 atMs,
        std::optional<QString> replyText = std::nullopt, std::optional<QString> replyWire = std::nullopt);
    QCoro::Task<> cancelScheduled(QString id);
    // The chat's scheduled sends, in list order.
    QList<ScheduledSend> scheduledFor(const QString& contactId) const;
    // Saves the list as "velkani.scheduled_sends".
    QCoro::Task<> _persistScheduled();
    // Sends what is due; a sweep that starts while another runs does nothing.
    QCoro::Task<> _sweepScheduledSends();

    // ---- link cards (link_cards.h) ----
    // Sends the text with the card of its first link when the card comes
    // within 2.5 s; a later card follows the sent text. Completes once the
    // text went to the send road.
    QCoro::Task<> sendMessageWithCard(Conversation conversation, QString text,
        std::optional<QString> replyToText = std::nullopt, std::optional<QString> replyToWire = std::nullopt);
    // The card of the text's first link, from the cache of the last 32 or fetched.
    QCoro::Task<std::optional<LinkPreview>> cardFor(QString text);
    // A card that came after the text was sent: attached to the message of
    // wire id `sentWire` and sent as a control.
    QCoro::Task<> followWithCard(Conversation conversation, std::optional<QString> sentWire, PendingCard card);
    // Also for a peer's late card; true when attached.
    bool attachLateCard(Conversation& conversation, Message& message, const LinkPreview& card);
    QCoro::Task<bool> _attachAndSendCard(Conversation conversation, Message message, LinkPreview card, bool repair);
    QCoro::Task<std::optional<Message>> _sentMessageFor(Conversation conversation, std::optional<QString> wire);
    // Logs a card the conversation screen built itself.
    static void logLinkPreviewBuilt(bool ok);
    LinkCards& linkCards() { return m_cards; }

    // ---- outbox (outbox.h) ----
    // Resends every message still sending, once the channel has joined.
    QCoro::Task<> _flushOutbox();
    // Resends the one-to-one messages still only sent that are at least
    // `minAgeSec` old, to every peer or to `onlyPeer`.
    QCoro::Task<> _redriveUndelivered(qint64 minAgeSec = 20, std::optional<QString> onlyPeer = std::nullopt);
    // A text still only sent after the relay's retention window.
    static bool canResendUndelivered(const Message& message);
    // Sends it again as a new message and deletes the old one for the user.
    void resendUndelivered(const Conversation& conversation, const Message& message);
    Outbox& outbox() { return m_outbox; }

    // ---- the official assistant (official_assistant.h) ----
    // Schedules the account's typing and the answer to a text sent to it.
    void _assistantReply(const Conversation& conversation, const QString& text);
    QCoro::Task<> _finishAssistant(Conversation conversation, AssistantAnswer answer);
    QCoro::Task<> _postAssistantBubble(
        Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card);
    QCoro::Task<std::optional<LinkPreview>> _assistantCard(QString answerText);
    OfficialAssistant& officialAssistant() { return m_assistant; }

    // ---- locations (location_share.h) ----
    QCoro::Task<> sendLocation(Conversation conversation, std::optional<ReplyRef> reply, double lat, double lon);
    QCoro::Task<> sendLiveLocation(Conversation conversation, int minutes, double lat, double lon);
    QCoro::Task<> stopLiveLocation(Conversation conversation, Message message);
    void _applyLiveLocal(const QString& contactId, const QString& messageId, double lat, double lon);
    bool liveShareRunning(const QString& wireId) const { return m_location.running(wireId); }
    // Puts another positioning service in place of the host's.
    void setPositionSource(std::unique_ptr<PositionSource> source) { m_location.setPositionSource(std::move(source)); }

    // The text road itself, for the senders of other kinds: the outgoing
    // message, its placing and storing, and its statuses.
    TextSend& text() { return m_text; }

private:
    // The send road as the link cards reach it.
    CardSends cardSends();

    const SendHooks m_hooks;
    const SendLower m_lower;
    SelfSyncOut m_selfSync { m_hooks, m_lower };
    LinkCards m_cards { m_hooks, cardSends() };
    OfficialAssistant m_assistant { m_hooks, m_cards };
    // The text road hands group texts to the group sender, which builds its
    // messages on the text road.
    TextSend m_text { m_hooks, m_lower, m_selfSync, m_group, m_assistant };
    GroupSend m_group { m_hooks, m_text, m_selfSync };
    ControlSend m_control { m_hooks, m_lower, m_selfSync };
    LocationShare m_location { m_hooks, m_lower, m_text, m_control, m_selfSync };
    ScheduledSends m_scheduled { m_hooks, m_cards };
    Outbox m_outbox { m_hooks, m_lower, m_text };
};

} // namespace velkani
