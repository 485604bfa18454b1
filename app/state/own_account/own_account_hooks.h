#pragma once

// What the own-account family reads and asks of the application state it
// belongs to: the values the state holds in memory, the loaded chats, and
// what still lives in the state itself (the erase hold, the relay status,
// the session the app lock drops and restores).
// The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/relay/relay_status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;
class SecureStore;
class SessionLayer;
class VelkaniIdentity;

struct OwnAccountHooks {
    // The secure store that keeps the profile, tokens and PIN records.
    std::shared_ptr<SecureStore> store;
    // The relay account id held in memory, and adopting a new one (which
    // also becomes the id shown as this user's).
    std::function<std::optional<QString>()> accountId;
    std::function<void(QString)> adoptAccountId;
    // Connected mode is on.
    std::function<bool()> connected;
    // The duress (decoy) session is active.
    std::function<bool()> decoySession;
    // The state's PIN flags: a change is required here; the set-up was put off.
    std::function<void(bool)> setPinMustChange;
    std::function<void()> setPinSetupDeferred;
    // The user's settings in memory: the profile, the account's tokens, the
    // pickers' quality, the phrase and recovery-code reminders.
    std::function<UserSettings&()> settings;
    // The relay base URL in force.
    std::function<QString()> relayUrl;
    // The account identity of this session; null when none.
    std::function<const VelkaniIdentity*()> identity;
    std::function<void(RelayStatus)> setRelayStatus;
    // The loaded conversations; null before the chat list loaded.
    std::function<const QList<Conversation>*()> conversations;
    std::function<bool(const std::optional<QString>&)> isBlocked;
    // The picture this device keeps for a contact's account; none without one.
    std::function<std::optional<QString>(const std::optional<QString>&)> peerAvatarPath;
    // Whether the relay holds an erase of this device, and withdrawing it.
    std::function<bool()> eraseHeld;
    std::function<void()> clearEraseAt;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
    // The same after a change of the account's PIN state, which the state
    // mirrors into its values first.
    std::function<void()> notifyAccount;
    // The backup share changed ("pin_set" for the first account PIN,
    // "not_me"): the backups are made again under it.
    std::function<void(QString)> backupShareChanged;
    // The own handle or status changed: the profile snapshot follows.
    std::function<void()> profileChanged;
};

// What the app lock reads and changes of the state: the lock and boot
// facts, the session it restores on unlock and drops on lock.
struct LockHooks {
    std::function<bool()> locked;
    std::function<void(bool)> setLocked;
    std::function<bool()> onboarded;
    std::function<bool()> appLockOn;
    std::function<void(bool)> setAppLockOn;
    // Tells the shell the boot facts (onboarded, app lock) changed.
    std::function<void()> bootFactsChanged;
    // The stored phrase becomes the session's identity again.
    std::function<void(QString)> adoptPhrase;
    // Opens the message store; whether it is open.
    std::function<QCoro::Task<>()> initStore;
    std::function<bool()> storeOpen;
    // Files what arrived before the store was open.
    std::function<QCoro::Task<>()> drainPreHydrationInbox;
    // Drops the session's memory: the channel flag, the sessions and seal
    // caches, the inbound opening, the identity, every key derived from it
    // (the ballot key, the franking binding keys) and the phrase, the loaded
    // conversations; stops the expiry sweep.
    std::function<void()> dropSession;
    // Closes the message store; may throw.
    std::function<QCoro::Task<>()> closeStore;
};

// What the quiet alert of the duress switch brings up of the real session
// while the app is locked: the message store, the session layer it seals
// through, the account id and identity it sends as.
struct DuressAlertHooks {
    std::function<MessageStore&()> messages;
    std::function<SessionLayer&()> sessionLayer;
    // The relay account id held in memory, when none was.
    std::function<void(QString)> setAccountId;
    // The session's identity.
    std::function<void(VelkaniIdentity)> setIdentity;
    // This installation's tag in wire ids.
    std::function<QString()> wireTag;
};

// What the duress switch keeps in the state: the decoy session's flag, the
// alert's contact and the chats store B mirrors (store-backed values), the
// recording flag and counts the set-up screen shows, how deep the screens
// are pushed, and the lists the decoy session starts with.
struct DuressHooks {
    std::function<void(bool)> setDecoySession;
    std::function<void(QString)> setContact;
    std::function<QStringList()> visibleChats;
    std::function<void(QStringList)> setVisibleChats;
    std::function<bool()> recording;
    std::function<void(bool)> setRecording;
    // The recording's taps and spots into the shell's values; notifies.
    std::function<void(int, int)> publishRecording;
    // Screens pushed over the first one.
    std::function<int()> routeDepth;
    // Store B's chats become the loaded ones; the call log and stories are emptied.
    std::function<void(QList<Conversation>)> openDecoyLists;
};

// What removing the account from this device wipes and restarts of the
// state itself: the identity with its data, the remembered slot, the
// running session and the root the shell rebuilds, the loaded chats the
// demonstration replaces and the tour's flag.
struct RemovalHooks {
    // Deletes the identity and every trace of it on this device.
    std::function<QCoro::Task<>()> deleteIdentity;
    // Deletes the account's backups in every cloud region; never fails.
    std::function<QCoro::Task<>()> wipeCloudBackups;
    // Keeps this account in the account chooser before logging out.
    std::function<QCoro::Task<>()> _rememberAccount;
    // Stops the running session.
    std::function<QCoro::Task<>()> shutdown;
    // The shell's restart of the root in force now; empty when none.
    std::function<std::function<QCoro::Task<>()>()> restartRoot;
    // The demonstration chats become the loaded ones.
    std::function<void(QList<Conversation>)> showDemoChats;
    // The tour's seen flag in memory.
    std::function<void(bool)> setTourSeen;
    // The platform's passkey assertion over the challenge and salt, allowed
    // the credentials given: its PRF output, none when it gave none. Throws
    // what the platform throws (a dismissed prompt among them).
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray, QByteArray, QStringList)> passkeyPrf;
};

} // namespace velkani
