#pragma once

// What the chats family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/message_clock.h"
#include "app/state/common/stored_collections.h"
#include "app/util/json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaFamily;
class MessageStore;
class SecureStore;
struct StoreBackedState;
struct UserSettings;

// What the chat exports read of the chats, their messages and the account.
struct ChatExportSources {
    // The message database, which holds every stored message of a chat.
    std::function<MessageStore&()> messageStore;
    // The account's store: the recovery phrase and the PIN share behind
    // the backup key that seals an archive.
    std::shared_ptr<SecureStore> store;
    // The name the chat list shows for the chat.
    std::function<QString(const Conversation& conversation)> contactDisplay;
    // The media family, whose permissions say whether the sender of a
    // received message forbade saving it.
    std::function<MediaFamily&()> media;
    // The chat's disappearing timer in seconds, 0 when off.
    std::function<qint64(const QString& chatId)> disappearForId;
    // Offers a written file through the share sheet, which deletes it
    // afterwards, also when it failed or there is none; whether it was shown.
    std::function<QCoro::Task<bool>(QString path, QString mime)> shareThroughSheet;
};

// What the conversation header and the chat menu read of the peers, the
// sessions and the account.
struct ChatHeaderSources {
    // The status line (Aham) stored for the peer's account; none when it
    // shares none.
    std::function<std::optional<QString>(const QString& accountId)> peerStatus;
    // Whether the sessions with the peer are post-quantum protected; none
    // when unknown.
    std::function<std::optional<bool>(const std::optional<QString>& accountId)> postQuantumWith;
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
};

// What the message list's paging reads and changes of the loaded chats.
struct ChatListSources {
    // The loaded conversation of the id, which a page is put in front of;
    // none when it is not loaded.
    std::function<Conversation*(const QString& contactId)> loadedConversation;
    // The message database the pages come from.
    std::function<MessageStore&()> messageStore;
    // The message order in force (the display settings').
    std::function<MessageOrder()> messageOrder;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

// What circles, the local pins and the marks on chats read and change of
// the state: the sets and maps the settings load restored, kept by the
// state, where they are saved, and the controls that tell the peer.
struct ChatOrganiseSources {
    // The state's stored collections in memory; circles use the circles and
    // the assignments (chat id to circle id).
    std::function<StoredCollections&()> collections;
    // The pins in memory: chat id to the keys of its pinned messages.
    std::function<std::map<QString, QSet<QString>>&()> pins;
    // The accounts whose chats show no safety warnings (the safety settings').
    std::function<QSet<QString>&()> safetyMuted;
    // The account's store the circles, the pins and the marks are saved to.
    std::shared_ptr<SecureStore> store;
    // The conversations the chat list shows, in list order.
    std::function<QList<Conversation>()> chatConversations;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
    // Sends a control to the chat's peer or group (the send road's).
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // Tells the user's other devices of a control sent to the peer.
    std::function<QCoro::Task<>(QString peer, Json map)> selfSyncSent;
};

// What the home shell's call marks and the chat list's preferences read
// and change of the state.
struct ChatHomeSources {
    // The store-backed state in memory: the call log and the time the calls
    // were last seen.
    std::function<StoreBackedState&()> backed;
    // The user's settings in memory: the swipe actions and the after-restore
    // notice.
    std::function<UserSettings&()> settings;
    // The account's store the seen time and the settings are saved to.
    std::shared_ptr<SecureStore> store;
    // The message database the call log's rows go to.
    std::function<MessageStore&()> messageStore;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

struct ChatsHooks {
    ChatExportSources exports;
    ChatHeaderSources header;
    ChatListSources list;
    ChatOrganiseSources organise;
    ChatHomeSources home;
};

} // namespace velkani
