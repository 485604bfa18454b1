#pragma once

// The road of one typed text: the checks that decide whether and where it
// goes (blank, request, block, notes, groups, the official account,
// demonstration and unconnected contacts), the stored message that shows as
// sending at once, the payload sealed for every device of the peer with an
// optional notification preview, and the turn to sent once the relay took
// every item. Also the ids and permissions every sender takes. Main thread
// only.

#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/state/send/status_writes.h"
#include "app/state/sessions/device_fanout.h"
#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessagePayload;
class GroupSend;
class OfficialAssistant;
class SelfSyncOut;

struct SendOptions {
    int fwdHops = 0;
    std::optional<LinkPreview> linkPreview;
    // Below 0: the conversation's disappearing timer applies.
    qint64 msgTtlSec = -1;
    std::optional<QString> replyToText, replyToWire;
    bool viewOnce = false;
};

class TextSend {
public:
    // The notification preview of `text` sealed to the peer; none when rich
    // previews are off, for view-once items and for the official account.
    // `previewSeed` is the user's preview seed; `richPreviews` whether they
    // are on.
    static QCoro::Task<std::optional<QString>> previewFor(
        std::optional<QString> previewSeed, bool richPreviews, QString text, QString peer, bool viewOnce);
    // How long a demonstration chat takes to show the text delivered, then
    // read with its reply.
    static constexpr std::chrono::milliseconds kDemoDelivered { 600 };
    static constexpr std::chrono::milliseconds kDemoRead { 1500 };

    // `group` takes the texts of group conversations, `assistant` answers
    // a text to the official account.
    TextSend(
        const SendHooks& hooks, SendLower lower, SelfSyncOut& selfSync, GroupSend& group, OfficialAssistant& assistant);

    // Returns before anything reaches the network, with the wire id of the
    // message it placed (none for a note, a demonstration or an unconnected
    // chat, or when nothing was sent); the stored message and its status
    // changes reach the screens as change notifications.
    std::optional<QString> sendMessage(const Conversation& conversation, QString text, SendOptions options);
    // The one-to-one road for a contact with an account id; completes once
    // the payload went to the session layer. `options.msgTtlSec` is the
    // lifetime.
    QCoro::Task<> sendReal(Conversation conversation, QString text, SendOptions options);

    QString newWireId();
    // 7 once after no-save was armed (disarming it), else 0.
    qint64 consumeSendPerms();
    // {"pa": token} while a pre-authorisation from that peer's invite is held.
    Json preAuthWire(const QString& accountId) const;
    // An outgoing message as sending, with its wire id, permissions, local id
    // and expiry; `ttl` receives the lifetime in force.
    Message outgoing(const QString& contactId, const QString& text, const SendOptions& options, qint64& ttl);
    // Places the message in its conversation (when loaded) and stores it.
    QCoro::Task<bool> placeAndStore(QString contactId, Message message);
    // Turns the message sent once the relay took every item of the fan-out.
    QCoro::Task<> markSentOnAnswer(QString contactId, QString messageId, FanOutResult result);
    // Raises the status in memory and, grouped with the others asked
    // meanwhile, in the store, and notifies; a loaded message whose status
    // is already as high changes nothing.
    void setStatus(const QString& contactId, const QString& messageId, MessageStatus status);

private:
    // A text with its ids taken, and the lifetime in force.
    struct PreparedText {
        Message message;
        qint64 ttl = 0;
    };
    PreparedText prepare(const Conversation& conversation, const QString& text, const SendOptions& options);
    // Places and stores the prepared text, then seals it for the peer's devices.
    QCoro::Task<> deliver(Conversation conversation, PreparedText prepared);
    Conversation* find(const QString& contactId) const;
    Message ownMessage(const QString& text, MessageStatus status, const SendOptions& options) const;
    void storeNote(const Conversation& conversation, const QString& text, const SendOptions& options);
    void sendToDemo(const Conversation& conversation, const QString& text, const SendOptions& options);
    // Delivered after a moment with the peer typing, then read with a reply.
    QCoro::Task<> simulateDemoPeer(QString contactId, QString messageId, QString sentText);
    void storeUnconnected(const Conversation& conversation, const QString& text, const SendOptions& options);
    // The payload of a text; `peerOnly` holds the members only the peer gets
    // ("h", "pa"), left out of the copy for the user's own devices.
    static MessagePayload textPayload(const Message& message, qint64 ttl, const Json& peerOnly);

    const SendHooks& m_hooks;
    const SendLower m_lower;
    SelfSyncOut& m_selfSync;
    GroupSend& m_group;
    OfficialAssistant& m_assistant;
    const LifeToken m_life;
    StatusWrites m_statusWrites;
};

} // namespace velkani
