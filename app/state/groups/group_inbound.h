#pragma once

// One decrypted group envelope (a payload with "grp"): its metadata adopted
// first, the group's chat found or made from a first text, the epoch and
// membership checks, then either the group control handed to its dispatcher
// or the message stored as media, poll, location, contact card, animated
// reaction or text, each at most once per wire id, counted unread, receipted
// as delivered and offered as a notification. A kind that cannot be read
// stores nothing but is still receipted. Never throws. Main thread only.

#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_echo_links.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/wire/message_payload_reader.h"

#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

// What the inbound road decoded besides the payload.
struct GroupEnvelope {
    QString from;
    ReceivedPayload payload;
    // When the relay took it, ms since the epoch.
    std::optional<qint64> relayAtMs;
    // Frank::material of the envelope.
    std::optional<Json> frank;
};

// What later families do for group messages; an empty hook does nothing
// (or answers none).
struct GroupInboundSeams {
    // Joins the user to a private Echo ("echo_attune").
    std::function<QCoro::Task<>(QString from, QString conversationId, Json ctl)> onEchoAttune;
    // The encoded form of an animated reaction reference "mm"; none when unreadable.
    std::function<std::optional<QString>(const Json& mm)> readReaction;
    // Adds a wire id to the no-save set.
    std::function<void(const QString& wire)> markNoSave;
    // Keeps the sealed poster "pst" that came with a video.
    std::function<void(const QString& conversationId, const Message& message, const Json& poster)> adoptPoster;
    // Fetches the media now or holds it on a metered link.
    std::function<void(const QString& conversationId, const Message& message, const QString& key)> downloadMedia;
    // Whether a media message is notified (the first of its album).
    std::function<bool(const Conversation& conversation, const Message& message)> albumShouldNotify;
    // Offers the notification of an arrived message.
    std::function<void(const QString& conversationId, const std::optional<QString>& preview, const QString& wire)>
        notifyMessage;
};

struct GroupInboundSources {
    std::function<std::optional<QString>()> ownAccountId;
    QString officialId;
    std::function<QList<Conversation>*()> conversations;
    std::function<MessageStore*()> store;
    // "in" and the next number, for a received message.
    std::function<QString()> nextInboundId;
    // The chat of the conversation id, as the control effects find it.
    std::function<Conversation*(const QString& conversationId)> conversation;
    // Places an arrived message in its chat, in order.
    std::function<void(Conversation& chat, Message message)> placeMessage;
    // Queues the delivered receipt of the message; nothing without a wire id.
    std::function<void(const QString& peer, const std::optional<QString>& wire)> receiptOut;
    // Hands a group control to the group control dispatcher.
    std::function<QCoro::Task<>(QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)>
        applyGroupControl;
    std::function<void()> notify;
};

class GroupInbound {
public:
    GroupInbound(GroupInboundSources sources, GroupInboundSeams seams, GroupMetadata& metadata, GroupAdoption& adoption,
        GroupEchoLinks& echo);

    QCoro::Task<> handle(GroupEnvelope envelope);

private:
    struct Arrival;
    QCoro::Task<> handleKind(GroupEnvelope envelope, QString gid);
    QCoro::Task<> storeText(Arrival arrival);
    QCoro::Task<> storeMedia(Arrival arrival, Json media);
    // Stores a new message of a plain kind; a duplicate is only receipted.
    QCoro::Task<> storeSimple(Arrival arrival, Message message, QString preview, QString action, Json logged);
    // Places, counts and stores a new incoming message, then tells the screens.
    QCoro::Task<> storeNew(const Arrival& arrival, Message message);
    // Notes the permissions the message denies; a message already here only
    // takes those bits and its receipt again (true).
    QCoro::Task<bool> seenWithPerms(Arrival arrival, qint64 bits);
    Conversation* conversation(const QString& gid) const;
    QCoro::Task<Conversation*> groupFromFirstMessage(QString from, QString gid);
    Message incoming(const Arrival& arrival, QString text, MediaKind kind, bool replyAndLifetime) const;
    void receipt(const Arrival& arrival) const;
    bool alreadyHaveWire(const Arrival& arrival) const;

    GroupInboundSources m_sources;
    GroupInboundSeams m_seams;
    GroupMetadata& m_metadata;
    GroupAdoption& m_adoption;
    GroupEchoLinks& m_echo;
};

} // namespace velkani
