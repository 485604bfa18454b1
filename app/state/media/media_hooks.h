#pragma once

// What the media family reads and asks of the rest of the application
// state and of the families not built apart from it. The state fills these
// when it builds the family (app_state_media.cpp).

#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/models/message.h"
#include "app/state/media/media_paths.h"
#include "app/util/json.h"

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

class MessageStore;
class SecureStore;

// The loaded conversations and messages, the stores and the account's
// settings the media read.
struct MediaSources {
    // The settings store: the no-save set, the avatar keys, the sticker packs.
    std::shared_ptr<SecureStore> settings;
    std::function<MessageStore&()> messageStore;
    // The loaded conversations; null before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    // The same list; throws ConversationsNotLoaded before the load.
    std::function<QList<Conversation>&()> conversationList;
    std::function<Conversation*(const QString& contactId)> loadedConversation;
    std::function<Message*(const QString& contactId, const QString& messageId)> loadedMessage;
    // Where the account's file store and the old media folder are now.
    std::function<const MediaPaths&()> paths;
    // The relay account token; none before sign-in.
    std::function<std::optional<QString>()> token;
    std::function<QString()> relayBaseUrl;
    // The live channel has joined.
    std::function<bool()> channelLive;
    // The user lets media download on a metered link.
    std::function<bool()> autoDownloadMetered;
    // The largest media this device fetches (the relay limit with headroom).
    std::function<qint64()> largeMediaMaxBytes;
    // The wire ids of received messages with a denied bit.
    std::function<QSet<QString>&()> noSave;
    // My profile picture's path and the peers' by account.
    std::function<std::optional<QString>&()> selfAvatar;
    std::function<std::map<QString, QString>&()> peerAvatars;
    // The local ids of messages whose delete is pending.
    std::function<QSet<QString>()> pendingDeleteIds;
    // The sender let the user forward the message.
    std::function<bool(const Message&)> canForward;
};

// What a received media message asks of the inbound road, the placement
// and the notifications.
struct MediaInboundSeams {
    std::function<QString()> nextInboundId;
    // The sent time of a received message from its claimed "sts" and the
    // relay's arrival time.
    std::function<std::optional<qint64>(const Json& claimed, std::optional<qint64> relayAtMs)> sentAt;
    std::function<void(const QString& to, const std::optional<QString>& wire)> deliveredReceipt;
    std::function<void(const QString& account)> unarchive;
    // The id of the account's conversation, made (and quarantined when not
    // admitted) when there is none.
    std::function<QString(const QString& account)> connectedConversationId;
    std::function<bool(const Conversation&, const std::optional<QString>& wireId)> alreadyHaveWire;
    std::function<void(Conversation&, Message)> placeMessage;
    std::function<void(const Conversation&, std::optional<QString> preview, std::optional<QString> wireId)>
        notifyMessage;
    // A message's media changed under the Focus copies.
    std::function<void(const QString& conversationId, const Message&)> focusSourceChanged;
};

// The outgoing media's transfers and posters, the host's frames and the
// cards of links.
struct MediaSeams {
    // A transfer's fraction done, and its end.
    std::function<void(const QString& key, double fraction)> progress;
    std::function<void(const QString& key)> clearProgress;
    // Queues the poster of a stored video, one at a time.
    std::function<QCoro::Task<>(Message)> queuePoster;
    // Frame files the host's video channel takes of a plain video; none
    // without a host messenger.
    std::function<QCoro::Task<QStringList>(QString videoPath, int count)> videoFrames;
    // The host's cut of a plain video (a new MP4 file); none on failure or
    // without a host messenger.
    std::function<QCoro::Task<std::optional<QString>>(QString videoPath, qint64 startMs, qint64 endMs)> trimVideo;
    std::function<QCoro::Task<std::optional<LinkPreview>>(QString text)> cardFor;
    // Attaches the card to a sent message and sends it (as a repair).
    std::function<QCoro::Task<bool>(Conversation, Message, LinkPreview)> attachAndSendCard;
};

struct MediaHooks {
    MediaSources sources;
    MediaInboundSeams inbound;
    MediaSeams seams;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
