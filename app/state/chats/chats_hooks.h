#pragma once

// What the chats family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/calls/call_phase.h"
#include "app/calls/group_call_info.h"
#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/message_clock.h"
#include "app/state/common/stored_collections.h"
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

class AccountFamily;
class ContactsFamily;
class GroupsFamily;
class MediaFamily;
class MessagesFamily;
class MessageStore;
class PeerSessions;
class RelayFamily;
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
    // The contacts family, which names a chat as the chat list shows it.
    std::function<ContactsFamily&()> contacts;
    // The media family, whose permissions say whether the sender of a
    // received message forbade saving it.
    std::function<MediaFamily&()> media;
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

// What the message list's paging and the chat list read and change of the
// loaded chats.
struct ChatListSources {
    // The loaded conversations in list order; none before they are loaded.
    std::function<QList<Conversation>*()> loadedConversations;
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
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
    // Sends a control to the chat's peer or group (the send road's).
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // Tells the user's other devices of a control sent to the peer.
    std::function<QCoro::Task<>(QString peer, Json map)> selfSyncSent;
};

// What the home shell's call marks, the chat list's preferences and its
// facts read and change of the state.
struct ChatHomeSources {
    // The store-backed state in memory: the call log, the time the calls
    // were last seen and the Flash items.
    std::function<StoreBackedState&()> backed;
    // The user's settings in memory: the swipe actions, the after-restore
    // notice and the recovery-phrase nudge.
    std::function<UserSettings&()> settings;
    // Whether the account finished onboarding.
    std::function<bool()> onboarded;
    // The account's store the seen time and the settings are saved to.
    std::shared_ptr<SecureStore> store;
    // The message database the call log's rows go to.
    std::function<MessageStore&()> messageStore;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

// What the Pings keep in the account's store and ask of the desktop's
// notifications and the Data tab.
struct ChatPingSources {
    // The account's store the list of Pings is read from and saved to.
    std::shared_ptr<SecureStore> store;
    // Closes the notification of the id and drops a scheduled one, without
    // waiting; errors are ignored.
    std::function<void(int id)> cancelNotification;
    // Schedules a Ping's local notification at `due`; whether the
    // notification service took it.
    std::function<QCoro::Task<bool>(QString about, QDateTime due, int id, QString note, QString pingId)> schedulePing;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

// What a tapped notification asks of the desktop, the home screen's
// requests, the conversations' notifications, the calls, the app lock and
// the lower families it acts through.
struct ChatTapSources {
    // The payload of the notification that launched the app, "" when it
    // had none; none when no notification launched it. May throw.
    std::function<QCoro::Task<std::optional<QString>>()> takeLaunchPayload;
    // Close the missed-call notification of the peer (none: the one
    // without a peer) and the security notification, without waiting.
    std::function<void(const std::optional<QString>& peer)> cancelMissedNotification;
    std::function<void()> cancelSecurityNotification;
    // Shows the app's window over the others.
    std::function<void()> revealWindow;
    // The one-shot requests the home screen takes on its next build: the
    // Echo to open, the Calls tab and the Chats tab.
    std::function<void(QString echoId)> requestEcho;
    std::function<void()> requestCalls;
    std::function<void()> requestChats;
    // Arms the landing in the chat a wake tap brings the user to.
    std::function<void()> armWakeLanding;
    // Opens the conversation of a message notification, at the wire id's
    // message when one is given.
    std::function<void(const QString& key, std::optional<QString> jumpWire)> openConversation;
    // Clears the message notifications of the conversation.
    std::function<void(const QString& key)> clearMessageNotification;
    // A tap on the generic wake notification, of a call or a message.
    std::function<void(bool call)> onWakeTap;
    // Hands a call action on to the call that rings under the key.
    std::function<void(std::optional<QString> ringKey, QString action)> ringActionFor;
    // Whether the user chose connected mode; whether the app is locked.
    std::function<bool()> connectedMode;
    std::function<bool()> locked;
    // The account family (account control and the lost-device procedure)
    // and the relay family (the connection a ring wakes).
    std::function<AccountFamily&()> account;
    std::function<RelayFamily&()> relay;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

// What the home shell's requests and marks read of the state beyond the
// settings: the boot, the lock, the calls, the chat that is open or waiting
// to open, and the delivery of notifications.
struct ChatShellSources {
    // Whether the boot finished, the app is locked, the first-run tour was
    // seen, and an upgrade is required before the app may be used.
    std::function<bool()> bootReady;
    std::function<bool()> locked;
    std::function<bool()> tourSeen;
    std::function<bool()> upgradeRequired;
    // The phases of the one-to-one call and of the user's group call.
    std::function<CallPhase()> callPhase;
    std::function<GroupCallPhase()> groupCallPhase;
    // A group call this device knows of in the group; none when it knows none.
    std::function<std::optional<GroupCallInfo>(const QString& groupId)> groupCallInfoFor;
    // The group of the user's own group call while it is active.
    std::function<std::optional<QString>()> activeGroupCallId;
    // Whether a tapped notification's conversation is waiting to open; the
    // conversation open on screen.
    std::function<bool()> conversationWaiting;
    std::function<std::optional<QString>()> openChatId;
    // The last delivery snapshot: whether notifications are off, and the
    // muted channel when one is known.
    std::function<bool()> notificationsOff;
    std::function<std::optional<QString>()> mutedNotifChannel;
    // Whether the app lock is on; locking the app now (the app lock's).
    std::function<bool()> appLockOn;
    std::function<void()> lockNow;
};

// What the expiry sweep and the disappearing timers read and change of the
// state beyond the loaded chats (ChatListSources): the timers kept in
// memory and where they are saved, the system lines and controls a change
// of a timer writes, and the lower families the sweep and a group's
// refusal reach.
struct ChatTimerSources {
    // The store-backed state in memory: the chat id to timer seconds map.
    std::function<StoreBackedState&()> backed;
    // The account's store the saved timers are read from.
    std::shared_ptr<SecureStore> store;
    // Saves the timers in memory as "velkani.disappearing"; a failure is logged.
    std::function<QCoro::Task<>()> saveDisappearing;
    // Puts a system line into the chat and saves it; whether it was put in.
    std::function<QCoro::Task<bool>(Conversation& chat, const QString& text)> insertSystemNotice;
    // Sends a control to the chat's peer or group (the send road's).
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // The messages family, whose Focus copies of expired messages go with them.
    std::function<MessagesFamily&()> messages;
    // The groups family, whose operations' error reports a group's refusal.
    std::function<GroupsFamily&()> groups;
};

// What deleting a chat forgets of its peer's account beyond the chats'
// own marks and pins.
struct ChatHousekeepingSources {
    // The ratchet sessions with the peers' devices, current and previous.
    std::function<PeerSessions&()> sessions;
};

struct ChatsHooks {
    ChatExportSources exports;
    ChatHeaderSources header;
    ChatListSources list;
    ChatOrganiseSources organise;
    ChatHomeSources home;
    ChatPingSources pings;
    ChatTapSources taps;
    ChatShellSources shell;
    ChatTimerSources timers;
    ChatHousekeepingSources housekeeping;
};

} // namespace velkani
