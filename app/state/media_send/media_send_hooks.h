#pragma once

// What the outgoing media family reads and asks of the rest of the
// application state: the account and the relay, the media road it shares
// with the incoming side (size rules, transfers, posters), the loaded
// conversations and the message store, and the text send road whose ids,
// placement, status changes and fan-out every sender takes. The state fills
// these when it builds the family.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/reply_ref.h"
#include "app/state/sessions/device_fanout.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaTransfers;
class MessageStore;
class SecureStore;

// A message made as sending by the text road, and the lifetime in force.
struct OutgoingMessage {
    Message message;
    qint64 ttl = 0;
};

struct MediaSendHooks {
    // ---- the account and the relay
    // The settings store, which holds the relay token.
    std::shared_ptr<SecureStore> settings;
    // The relay's base URL, which takes the blobs.
    std::function<QString()> relayBaseUrl;
    // A relay channel exists (joined or not).
    std::function<bool()> channelUp;
    // The relay account id held in memory.
    std::function<std::optional<QString>()> ownAccountId;
    // The user's handle, announced in the payloads.
    std::function<std::optional<QString>()> ownHandle;
    std::function<bool(const std::optional<QString>& accountId)> isBlocked;

    // ---- the media road shared with incoming media
    // True when `size` fits the relay limit; otherwise sets the send notice,
    // logs and notifies.
    std::function<bool(qint64 size, const QString& subject)> guardMediaSize;
    // The largest chunked item.
    std::function<qint64()> largeMediaMaxBytes;
    std::function<void(QString notice)> setSendNotice;
    // Uploads under way and the fraction done of each transfer.
    std::function<MediaTransfers&()> transfers;
    // Sets a transfer's fraction; notifies at most once per whole percent.
    std::function<void(const QString& key, double fraction)> progress;
    // Seals a poster frame of the plain video beside the sealed one and
    // gives the plain frame; none when no frame could be had.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString plainPath, QString sealedPath, QString key)>
        writePosterBytes;

    // ---- the loaded conversations and the store
    // The message as shown in its loaded conversation; null when not loaded.
    std::function<Message*(const QString& contactId, const QString& messageId)> loadedMessage;
    // None while the conversations are not loaded.
    std::function<QList<Conversation>*()> conversations;
    std::function<MessageStore&()> messageStore;
    // The chat's disappearing timer in seconds, 0 without one.
    std::function<qint64(const QString& chatId)> disappearFor;
    // The handles peers announced, by account id.
    std::function<const std::map<QString, QString>&()> peerHandles;
    // The stored text of a contact card.
    std::function<QString(const QString& accountId, const QString& label)> encodeContactCard;

    // ---- the text send road
    std::function<QString()> newWireId;
    // 7 once after no-save was armed (disarming it), else 0.
    std::function<qint64()> consumeSendPerms;
    // The next local message id.
    std::function<QString()> nextMessageId;
    // An empty message as sending under the chat's disappearing timer.
    std::function<OutgoingMessage(const QString& contactId, int fwdHops, const std::optional<ReplyRef>& reply)>
        outgoing;
    // Places the message in its conversation (when loaded) and stores it.
    std::function<QCoro::Task<bool>(QString contactId, Message message)> placeAndStore;
    // Sets my message's status in memory and in the store, and notifies.
    std::function<void(const QString& contactId, const QString& messageId, MessageStatus status)> setOwnStatus;
    // Turns my message sent once the relay answered ok for every item while joined.
    std::function<QCoro::Task<>(QString contactId, QString messageId, FanOutResult result)> markSentIfLive;
    // The copy of a sent payload for the user's own devices.
    std::function<QCoro::Task<>(QString peer, Json map)> selfSyncSent;
    // Seals the payload for every device of the peer.
    std::function<QCoro::Task<FanOutResult>(QString peer, QByteArray payload, QString wake)> sealFanOut;
    // Seals the payload for every device of each of the accounts.
    std::function<QCoro::Task<FanOutResult>(QStringList peers, QByteArray payload, QString wake)> fanOutMany;
    // Sends the user's picture to the peer when it has not had it yet.
    std::function<void(const QString& peer)> maybeSendAvatar;
    // Puts the peer in the audience of the user's face card and sends it once.
    std::function<void(const QString& peer)> maybeSendFaceCard;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
