#pragma once

// What the Flash family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/models/story_item.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class MessageStore;
class SecureStore;

struct FlashHooks {
    // The loaded story list, own and received, in list order.
    std::function<std::vector<StoryItem>&()> stories;
    // The message database; null while none is open.
    std::function<MessageStore*()> store;
    // The settings store: the relay token and the Flashes kept for the next join.
    std::shared_ptr<SecureStore> settings;
    std::function<QString()> relayBaseUrl;
    // The loaded conversations in list order; null before they are loaded.
    std::function<const QList<Conversation>*()> conversations;
    std::function<bool(const QString& account)> isBlocked;
    std::function<bool(const QString& account)> isRequest;
    // The user's handle, empty when there is none.
    std::function<QString()> ownHandle;
    // A relay channel exists / it has joined its queue.
    std::function<bool()> channelUp;
    std::function<bool()> channelJoined;
    // Seals `payload` for every device of `peer` on the sealed lane into
    // `batch`; true when at least one item was made.
    std::function<QCoro::Task<bool>(QString peer, QByteArray payload, std::vector<Json>* batch)> sealInto;
    // Hands the collected items to the relay channel as one batch.
    std::function<void(std::vector<Json> batch)> sendBatch;
    // The media size guard of sending: false (with its notice set) when
    // `size` is over the relay's limit.
    std::function<bool(qint64 size, const QString& subject)> guardMediaSize;
    // Sends `text` as an ordinary message in the chat with `account`, quoting
    // `quoteText` under the wire id `quoteWire`.
    std::function<void(const QString& account, QString text, QString quoteText, QString quoteWire)> sendQuoted;
    // Tells the state's listeners that the story list changed.
    std::function<void()> notify;
};

} // namespace velkani
