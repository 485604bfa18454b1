#pragma once

// What the messages family reads and asks of the rest of the application
// state: the loaded conversations and the message database, the album and
// placement rules of the send side, what the state knows of accounts and
// handles, the control road, and the send roads a forward hands items to.
// The state fills these when it builds the family.

#include "app/crypto/identity/velkani_identity.h"
#include "app/expressive/mm_ref.h"
#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/models/media_album.h"
#include "app/models/message.h"
#include "app/state/sessions/device_fanout.h"
#include "app/state/wire/message_payload.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaSendFamily;
class MessageStore;
class SecureStore;

struct MessageSources {
    // The state's conversations; none before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    // The loaded conversation of that contact id; null when there is none.
    std::function<Conversation*(const QString& contactId)> conversation;
    // The loaded message of that local id in that conversation; null when there is none.
    std::function<Message*(const QString& contactId, const QString& messageId)> loadedMessage;
    // The message database (it may be closed).
    std::function<MessageStore&()> messageStore;
    // The outgoing media family: the album rules removal and Focus follow,
    // and the media roads a forward hands its items to.
    std::function<MediaSendFamily&()> mediaSend;
    // A stored media path as a full path.
    std::function<QString(const QString& path)> resolveMedia;
    std::function<QString()> newWireId;
    // A new local message id.
    std::function<QString()> nextLocalId;
    // Puts the message where the chat's order places it.
    std::function<void(Conversation& chat, Message message)> placeMessage;
    std::function<std::optional<QString>()> ownAccountId;
    std::function<std::optional<QString>()> ownHandle;
    // Learned handles by account.
    std::function<const std::map<QString, QString>&()> peerHandles;
    // The peers who announced that they keep the originals of what the user sends them.
    std::function<const QSet<QString>&()> peersKeepingOriginals;
    // How a member is named in a group's lines.
    std::function<QString(const std::optional<QString>& accountId)> senderLabel;
    // How a one-to-one chat's peer is shown.
    std::function<QString(const Conversation& conversation)> contactDisplay;
    // Deletes the sealed file the message owns (never a reference's source).
    std::function<void(const Message& message)> deleteOwnFile;
    // One control map to the chat's peer or group.
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // A copy of what went to `peer` for the user's other devices.
    std::function<QCoro::Task<>(QString peer, Json map)> selfSyncSent;
    // The labels stored messages carry, kept in the state's store-backed values.
    std::function<QSet<QString>&()> labelVocabulary;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

// The text road a forward hands a text to, one hop further (`fwdHops`);
// media go to the outgoing media family (MessageSources::mediaSend).
// Refusals surface as the roads' own send notices.
struct ForwardRoads {
    std::function<void(const Conversation& to, QString text, int fwdHops, std::optional<LinkPreview> linkPreview)>
        sendText;
};

// What reactions, polls, payment marks and view-once items ask beyond the
// shared sources: the settings, the identity's ballot key, and the group
// send road a new poll takes.
struct InteractionSources {
    // The settings store, where the view-once reveal time is kept.
    std::shared_ptr<SecureStore> settings;
    // Sets the view-once reveal time the state holds in memory.
    std::function<void(qint64 seconds)> keepViewOnceRevealSec;
    // The account's identity; none before one was made or restored.
    std::function<const std::optional<VelkaniIdentity>&()> identity;
    // A relay channel exists.
    std::function<bool()> channelUp;
    // Places the message in its chat and stores it; false when the store refused it.
    std::function<QCoro::Task<bool>(QString contactId, Message message)> placeAndStore;
    // The message's own wire members (reply, timer, view-once ...) into the payload.
    std::function<void(MessagePayload& payload, const Message& message)> mergeMessageWire;
    // The payload sealed to each account's devices.
    std::function<QCoro::Task<FanOutResult>(QStringList accounts, QByteArray payload, QString wake)> fanOutMany;
    // Turns the message sent when the relay took the items.
    std::function<QCoro::Task<>(QString contactId, QString messageId, FanOutResult result)> markSentIfLive;
    // The poll after the voter's vote ctl; none when the vote is refused.
    std::function<std::optional<QString>(const QString& pollJson, const QString& voter, const Json& ctl)> applyPollVote;
};

struct MessagesHooks {
    MessageSources sources;
    ForwardRoads roads;
    InteractionSources interactions;
};

} // namespace velkani
