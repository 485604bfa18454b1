#pragma once

// What the send family reads and asks of the rest of the application state.
// The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/util/json.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class MediaTransfers;
class MessageStore;
class PositionSource;
class SecureStore;
class RelayChannel;
class SessionLayer;
class VelkaniIdentity;

// The account, this device and the user's settings that the send road reads.
struct SendAccountSources {
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // The duress (decoy) session is active.
    std::function<bool()> duressActive;
    // The user's handle; none when not set.
    std::function<std::optional<QString>()> handle;
    // The preview seed and whether rich notification previews are on.
    std::function<std::optional<QString>()> previewSeed;
    std::function<bool()> richPreviews;
    // Whether the user lets texts carry link cards.
    std::function<bool()> linkPreviews;
    // The account's identity; null while none is loaded.
    std::function<const VelkaniIdentity*()> identity;
    // The next wire id of this device, and the next local id with `prefix`.
    std::function<QString()> nextWireId;
    std::function<QString(QStringView prefix)> nextLocalId;
    // No-save armed for the next message, and its disarming.
    std::function<bool()> noSaveArmed;
    std::function<void(bool on)> setArmNoSave;
    // The pre-authorisation `accountId`'s invite gave us; none when not held.
    std::function<std::optional<QString>(const QString& accountId)> preAuthFrom;
};

// The conversations, the store and the peers' standing.
struct SendChatSources {
    // The loaded conversation of `contactId`; null when not loaded.
    std::function<Conversation*(const QString& contactId)> loadedConversation;
    // Places a message in a loaded conversation as every road does.
    std::function<void(Conversation& conversation, const Message& message)> placeMessage;
    // The open message store; null once it is gone.
    std::function<MessageStore*()> store;
    // The scheduled sends the state keeps, as stored maps.
    std::function<std::vector<Json>&()> scheduledSends;
    // The chat's disappearing timer in seconds; 0 when off.
    std::function<qint64(const QString& contactId)> disappearingSeconds;
    // Places a system notice in a loaded conversation and stores it.
    std::function<void(Conversation& conversation, const QString& text)> insertSystemNotice;
    // The handle a peer announced; none when not known.
    std::function<std::optional<QString>(const QString& accountId)> peerHandle;
    // The chat open on screen; none when no chat is open.
    std::function<std::optional<QString>()> openChatId;
    // Message requests and blocks.
    std::function<bool(const std::optional<QString>& accountId)> isRequest;
    std::function<void(const Conversation& conversation)> acceptRequest;
    std::function<bool(const std::optional<QString>& accountId)> isBlocked;
};

// A group's photo reference and its signed metadata as the groups family
// keeps them.
struct SendGroupSources {
    // The group photo reference {"blobId", "key", ...}; none when not set.
    std::function<std::optional<Json>(const QString& groupId)> avatar;
    // Keeps a signed version of the metadata above the remembered epoch.
    std::function<QCoro::Task<>(QString groupId, qint64 epoch, Json meta, std::optional<QString> sig)> rememberMeta;
};

// The relay channel, the session layer and the roads other parts own.
struct SendRoadSources {
    // Whether the relay channel has joined.
    std::function<bool()> channelLive;
    std::function<SessionLayer&()> sessionLayer;
    // Fetches the card of one link on this device; none when the page gave none.
    std::function<QCoro::Task<std::optional<LinkPreview>>(QUrl url)> fetchLinkPreview;
    // The host's positioning service the location shares ask.
    std::function<std::unique_ptr<PositionSource>()> positions;
};

// What the outbox reads and asks of the state: the loaded conversations,
// the uploads of media in flight, and the parts of a resend other families
// own.
struct SendOutboxSources {
    // The loaded conversations, in list order.
    std::function<QList<Conversation>()> conversations;
    // The uploads in flight and their progress.
    std::function<MediaTransfers&()> transfers;
    // Sets an upload's progress (0 to 1) and tells the screens when due.
    std::function<void(const QString& key, double fraction)> progress;
    // The relay's base URL the sealed files go to.
    std::function<QString()> relayBaseUrl;
    // Deletes the message for the user, and commits the pending delete at once.
    std::function<void(const Conversation& conversation, const Message& message)> deleteForMe;
    std::function<void()> commitPendingDelete;
};

struct SendHooks {
    SendAccountSources account;
    SendChatSources chats;
    SendGroupSources groups;
    SendRoadSources roads;
    SendOutboxSources outbox;
    // The settings store, where the scheduled sends are saved.
    std::shared_ptr<SecureStore> settings;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
