#pragma once

// What the discovery concern (findable numbers, knocks, address-book
// links) reads and asks of the rest of the application state. The state
// fills these when it builds the families.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class SecureStore;
class VelkaniIdentity;

struct DiscoveryHooks {
    using Slots = std::array<std::optional<QString>, 2>;

    // The account's identity; null before there is one.
    std::function<const VelkaniIdentity*()> identity;
    std::function<std::optional<QString>()> accountId;
    std::function<QString()> relayBaseUrl;
    // The settings: the own beacons' slots and tokens, the token cache, the
    // knock records, the address-book links and the relay account token.
    std::shared_ptr<SecureStore> settings;
    // The user's two findable numbers as the state holds them.
    std::function<Slots&()> numbers;
    // Records once that the user was asked about findability.
    std::function<void()> markAsked;
    std::function<bool()> duressActive;
    std::function<void()> notify;

    // ---- knocks ----
    std::function<bool(const QString& account)> isBlocked;
    // A conversation with the account exists and is no pending message request.
    std::function<bool(const QString& account)> knownContact;
    // Opens (or takes) the account's message-request conversation, names it
    // unless the user did, keeps the sender's pre-authorisation token and
    // places the greeting as an unread incoming message with its notification.
    std::function<void(
        const QString& account, const QString& greeting, const QString& name, const std::optional<QString>& preAuth)>
        acceptKnock;
    // The address-book name of a linked number, or none.
    std::function<std::optional<QString>(const QString& number)> bookName;

    // ---- address-book links ----
    std::function<bool()> connectedMode;
    std::function<bool()> locked;
    // The account ids of the one-to-one conversations, in list order.
    std::function<QStringList()> chatAccounts;
    // Of those, the ones rows may name: not the official account, not
    // blocked, not a pending message request.
    std::function<QStringList()> publishableAccounts;
    // Asks the home screen to open the account's chat, or the chat list.
    std::function<void(const QString& account)> openChat;
    std::function<void()> showChats;
    // Places a call to the account (video or not) unless another call runs.
    std::function<void(const QString& account, bool video)> startCall;
};

} // namespace velkani
