#pragma once

// What the peers family reads and asks of the rest of the application
// state. The state fills these when it builds the family; the lower
// families it works with (account, contacts, inbound, send) it hands over
// as they are.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class ContactsFamily;
class InboundFamily;
class MessageStore;
class SecureStore;
class SendFamily;
struct RestoredMaps;
struct StoreBackedState;
struct StoredCollections;
struct UserSettings;

struct PeersHooks {
    // ---- the families below this one ----
    std::function<AccountFamily&()> account;
    std::function<ContactsFamily&()> contacts;
    std::function<InboundFamily&()> inbound;
    std::function<SendFamily&()> send;

    // ---- what the state holds ----
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // The settings store, where the id sets and peer maps are saved.
    std::shared_ptr<SecureStore> settings;
    std::function<MessageStore&()> messageStore;
    // The loaded conversations; none before the database opens.
    std::function<std::optional<QList<Conversation>>&()> conversations;
    std::function<StoredCollections&()> collections;
    std::function<StoreBackedState&()> backed;
    std::function<RestoredMaps&()> maps;
    std::function<UserSettings&()> userSettings;
    // A fresh local id of the prefix from the state's counters.
    std::function<QString(QStringView prefix)> nextLocalId;
    // The relay's base URL, which the invite check asks.
    std::function<QString()> relayBaseUrl;

    // ---- the placement of messages and requests ----
    // The chat list is ordered by the time messages were received.
    std::function<bool()> listByReceived;
    std::function<bool(const std::optional<QString>& accountId)> isBlocked;
    std::function<bool(const std::optional<QString>& accountId)> isRequest;
    // The accounts whose requests wait for the user, and their save.
    std::function<QSet<QString>&()> pendingRequests;
    std::function<QCoro::Task<>()> saveRequests;
    std::function<QCoro::Task<bool>(Conversation& chat, const QString& text)> insertSystemNotice;

    // ---- saves and removals of other parts ----
    std::function<QCoro::Task<>()> savePreAuth;
    std::function<QCoro::Task<>()> saveDisappearing;
    std::function<QCoro::Task<>(Conversation conversation)> deleteConversation;

    // ---- calls ----
    // A received call signal for the call family, and one sent to a peer.
    std::function<void(const QString& from, Json signal)> dispatchCall;
    std::function<void(const QString& peer, const Json& signal)> sendCallCtl;

    // ---- recovery pieces ----
    // A "rshare", "rshare_ack" or "rshare_revoke" of the peer's conversation.
    std::function<QCoro::Task<>(QString peer, QString conversationId, Json ctl)> recoveryShare;

    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
