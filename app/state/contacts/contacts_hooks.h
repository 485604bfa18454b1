#pragma once

// What the contacts family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/state/common/stored_maps.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;
class RelayChannel;
class SecureStore;

struct ContactsHooks {
    // The relay account id held in memory, and the user's own handle.
    std::function<std::optional<QString>()> accountId;
    std::function<std::optional<QString>()> handle;
    // The settings store, where the family saves what it keeps.
    std::shared_ptr<SecureStore> settings;
    // The open message database.
    std::function<MessageStore&()> messageStore;
    // The loaded conversations; none before the first load. The list alone
    // throws ConversationsNotLoaded before it.
    std::function<std::optional<QList<Conversation>>&()> conversations;
    std::function<QList<Conversation>&()> conversationList;
    // The conversation list is ordered by receipt rather than by sending.
    std::function<bool()> listByReceived;
    // The relay channel; null while there is none.
    std::function<RelayChannel*()> channel;
    // The contact's connected conversation, when there is one.
    std::function<std::optional<Conversation>(const QString& account)> connected;
    // Whether a chat of the user holds the account.
    std::function<bool(const QString& account)> hasContact;
    // Adds a contact as the contact book does; none on success, else the
    // sentence to show.
    std::function<QCoro::Task<std::optional<QString>>(QString nickname, QString handle, QString accountId)> addContact;
    // Sends one control map to the conversation's peer.
    std::function<QCoro::Task<>(Conversation to, Json ctl, bool ephemeral)> sendControl;

    // The placement's view of blocks and requests, which every gate reads,
    // and the partial block bits of an account.
    std::function<bool(const std::optional<QString>& account)> isBlocked;
    std::function<bool(const std::optional<QString>& account)> isRequest;
    std::function<int(const QString& account)> flagsFor;
    // Hands the fully blocked set to the placement, which keeps its own copy.
    std::function<void(const QSet<QString>& blocked)> shareBlocked;

    // The stored collections the family reads and changes.
    std::function<QSet<QString>&()> blocked;
    std::function<QSet<QString>&()> protectedByMe;
    std::function<QSet<QString>&()> protectedByPeer;
    std::function<QSet<QString>&()> renamedContacts;
    std::function<QSet<QString>&()> verified;
    std::function<std::map<QString, QString>&()> peerHandles;
    std::function<std::map<QString, QString>&()> peerAvatars;
    // The key maps the settings load restored: block bits, pre-authorisation
    // tokens, peers' identity keys.
    std::function<RestoredMaps&()> maps;

    // The presence and protection settings of the user.
    std::function<bool()> sharesPresence;
    std::function<bool()> sharesLastSeen;
    std::function<void(bool on)> setSharesPresence;
    std::function<void(bool on)> setSharesLastSeen;
    // How many devices the account has, this one included, and the copy of
    // one control map for each of the others.
    std::function<int()> ownDeviceCount;
    std::function<QCoro::Task<>(Json ctl)> selfCtlSent;
    std::function<bool()> protectDefault;
    std::function<void(bool on)> setProtectDefault;
    std::function<QSet<QString>&()> protectOverridden;

    // Pre-authorisation tokens: expired ones dropped, the maps saved.
    std::function<void()> sweepPreAuth;
    std::function<QCoro::Task<>()> savePreAuth;
    // Connected mode: the flag in memory, whether an identity exists, the
    // relay registration and the channel.
    std::function<void()> setConnected;
    std::function<bool()> hasIdentity;
    std::function<QCoro::Task<>()> registerWithRelay;
    std::function<QCoro::Task<>()> connectChannel;

    // Seals a profile picture under `name`; its path, none on a failure.
    std::function<QCoro::Task<std::optional<QString>>(QString name, QByteArray bytes)> sealPicture;
    // Writes `bytes` as `name` into the private temporary folder and answers
    // the path; throws when it cannot.
    std::function<QString(const QString& name, const QByteArray& bytes)> writeTemporary;

    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
