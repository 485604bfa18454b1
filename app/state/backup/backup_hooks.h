#pragma once

// What the backup family reads of the rest of the application state. The
// state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/state/backup/recovery_shares.h"
#include "app/state/common/stored_collections.h"
#include "app/state/common/stored_maps.h"
#include "app/util/json.h"

#include <QDateTime>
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
class SecureStore;
struct BackupSettings;

struct BackupHooks {
    // The inbox in list order; none before the database loaded it.
    std::function<const QList<Conversation>*()> conversations;
    // The message database, which holds every stored message of a chat.
    std::function<MessageStore&()> messageStore;
    // The account's store: the recovery phrase, the PIN share and the
    // places' secrets.
    std::shared_ptr<SecureStore> store;
    // The own handle, status text and profile picture path, when set.
    std::function<std::optional<QString>()> ownHandle;
    std::function<std::optional<QString>()> ownStatus;
    std::function<std::optional<QString>()> ownPicture;
    // Account id to the path of that peer's profile picture.
    std::function<const std::map<QString, QString>&()> peerPictures;
    // Chat id to disappearing-timer seconds.
    std::function<const std::map<QString, qint64>&()> disappearing;
    // {"issued", "out"}: the pre-authorisations as they are stored.
    std::function<Json()> preAuth;
    // Circle id to its stored form, chat id to circle id, starred chat ids.
    std::function<const std::map<QString, Json>&()> circles;
    std::function<const std::map<QString, QString>&()> circleOf;
    std::function<const QSet<QString>&()> starred;
    // How many backups each place keeps (the plan's "keep").
    std::function<int()> keep;
    // When the relay releases the backup share of the time before a PIN
    // reset; while it lies ahead nothing is pruned.
    std::function<std::optional<QDateTime>()> oldBackupsAt;
    // The account id, whether the duress session is active, and the relay
    // base address in force.
    std::function<std::optional<QString>()> accountId;
    std::function<bool()> duressActive;
    std::function<QString()> relayBaseUrl;
    // Whether the install connects to the relay at all.
    std::function<bool()> relayOn;
    // The stored text of the places, and its replacement (saved by the family).
    std::function<std::optional<QString>()> places;
    std::function<void(QString)> setPlaces;
    std::function<void()> notify;
    // The plan, statuses and run times the state keeps for the account.
    std::function<BackupSettings&()> settings;
    // Whether an identity is loaded and onboarding is complete.
    std::function<bool()> identityLoaded;
    std::function<bool()> onboarded;
    // The state's reduced load for a background run, up to the inbox with
    // one message per chat; false when the state cannot run a backup.
    std::function<QCoro::Task<bool>()> loadHeadless;

    // ---- what a restore adds to (backup_import.cpp, backup_apply.cpp) ----
    std::function<StoredCollections&()> collections;
    std::function<std::optional<QString>&()> handle;
    std::function<std::optional<QString>&()> status;
    std::function<std::optional<QString>&()> selfPicture;
    // The own picture was replaced: nobody has it yet, and that is saved soon.
    std::function<void()> ownPictureReplaced;
    std::function<PreAuthMaps&()> preAuthMaps;
    std::function<QCoro::Task<>()> savePreAuth;
    std::function<std::map<QString, qint64>&()> disappearingTimers;
    std::function<QCoro::Task<>()> saveDisappearing;
    // Reads the chat list again from the database in the message order,
    // then merges chats of one account, reseeds the id counters and repairs
    // media paths, as a start does; then sends this device's list to the
    // contacts the restore brought back.
    std::function<QCoro::Task<>()> reloadConversations;
    // `prefix` and the next number of the local id counter.
    std::function<QString(QStringView prefix)> nextLocalId;
    // The media of `message`, fetched and opened with its key when its file
    // is missing; none on failure (the message marked gone when the relay
    // no longer holds it).
    std::function<QCoro::Task<std::optional<QString>>(Conversation, Message, QString key)> fetchMedia;

    // ---- the previous PIN share (old_backups.cpp) ----
    std::function<void(std::optional<QDateTime>)> setOldBackupsAt;
    // The current security alert's kind; making one current; dropping it.
    std::function<std::optional<QString>()> alertKind;
    std::function<void(Json)> showAlert;
    std::function<void()> clearAlert;
    // This device's token, registering its record first; none when missing.
    std::function<QCoro::Task<std::optional<QString>>()> deviceToken;
    // The sentence for a relay's account-control refusal, or none.
    std::function<std::optional<QString>(const std::exception&)> controlSentence;

    // ---- recovery pieces held by trusted contacts (recovery_shares.h) ----
    ShareHooks shares;
};

} // namespace velkani
