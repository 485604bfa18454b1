#pragma once

// The chats family: the rules of the conversation header and the chat menu;
// the message list's older pages and order time; the disappearing timer's
// label; the local pins; the marks on chats and contacts; circles of chats;
// the calls seen and the chat list's swipe and notice preferences; what the
// chat list reads of the chats, avatars and stories; the chats taken out of the app,
// as a transcript or a sealed archive, text written into Downloads, and the
// hand-off of an exported file; the user's Pings and what tapped
// notifications ask of the state; the home shell's requests and marks;
// deleting and clearing chats and the data hub's scope.
// Built by the state over its hooks. Main
// thread only.

#include "app/models/circle_def.h"
#include "app/models/conversation.h"
#include "app/models/ping.h"
#include "app/state/chats/call_marks.h"
#include "app/state/chats/chat_housekeeping.h"
#include "app/state/chats/chat_list_facts.h"
#include "app/state/chats/chat_list_prefs.h"
#include "app/state/chats/chat_marks.h"
#include "app/state/chats/chat_pins.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/chats/circles.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/chats/disappearing_timers.h"
#include "app/state/chats/expiry_sweep.h"
#include "app/state/chats/home_requests.h"
#include "app/state/chats/notification_taps.h"
#include "app/state/chats/older_pages.h"
#include "app/state/chats/pings.h"
#include "app/state/common/life_token.h"
#include "app/state/prefs/display_prefs.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ChatsFamily {
public:
    explicit ChatsFamily(ChatsHooks hooks) : m_hooks(std::move(hooks)) { }
    ChatsFamily(const ChatsFamily&) = delete;
    ChatsFamily& operator=(const ChatsFamily&) = delete;

    // ---- the header, the chat menu and the banners ----
    // The status line (Aham) the contact shares; none when it shares none.
    std::optional<QString> statusOf(const std::optional<QString>& accountId) const;
    // Whether the sessions with the peer are post-quantum protected; none when unknown.
    std::optional<bool> postQuantumWith(const std::optional<QString>& accountId);
    // Whether the chat menu offers a circle (chat_header_rules.h).
    bool circleEligible(const Conversation& conversation) const;
    // The user is an admin of the conversation's group.
    bool groupCanSetDisappear(const Conversation& conversation) const;

    // ---- the message list: paging and jumps ----
    // The next older page of the conversation (older_pages.h): how many came.
    QCoro::Task<int> loadOlderMessages(QString contactId);
    // Keeps the conversation's newest `keep` loaded messages (older_pages.h):
    // how many went.
    int dropOlderMessages(const QString& contactId, int keep) { return m_olderPages.dropOlder(contactId, keep); }
    // The time the list orders the message by, in the current message order.
    qint64 orderTime(const Message& message) const;

    // ---- disappearing messages ----
    // The timer's label (disappear_label.h).
    static QString disappearLabel(qint64 seconds) { return velkani::disappearLabel(seconds); }
    // The chat's timer in seconds, 0 when off.
    qint64 disappearForId(const QString& chatId) const { return m_timers.forChat(chatId); }
    // The chat's disappearing timer, 0 or below turning it off
    // (disappearing_timers.h); in a group only an admin may, a refusal
    // leaves its sentence in the groups family's groupOpError.
    QCoro::Task<> setDisappearing(Conversation conversation, qint64 seconds)
    {
        return m_timers.set(std::move(conversation), seconds);
    }
    // Chat id to seconds from "velkani.disappearing"; empty when absent or
    // unreadable.
    QCoro::Task<std::map<QString, qint64>> _loadDisappearingMap() { return m_timers.load(); }
    // The messages whose lifetime ended leave the database and memory
    // (expiry_sweep.h).
    QCoro::Task<> _sweepExpiredMessages() { return m_sweep.sweep(); }
    // The loaded messages with 0 < expiresAt <= nowMs leave memory with
    // their Focus copies.
    void _pruneExpiredInMemory(qint64 nowMs) { m_sweep.pruneInMemory(nowMs); }

    // ---- pins: messages pinned in a chat on this device only (chat_pins.h) ----
    // Pins the message, or unpins it when it was pinned; saved without waiting.
    void togglePin(const Conversation& conversation, const Message& message);
    QList<Message> pinnedIn(const Conversation& conversation) const;
    bool isPinned(const Conversation& conversation, const Message& message) const;
    QString pinnedPreview(const Conversation& conversation, const QString& wireId) const;
    // The pins, for the housekeeping that drops a chat's pins.
    ChatPins& pins() { return m_pins; }

    // ---- marks on chats and contacts (chat_marks.h) ----
    void setArchived(const QString& accountId, bool on);
    bool isArchived(const std::optional<QString>& accountId) const;
    // Always true once saved.
    QCoro::Task<bool> toggleStar(Conversation conversation);
    bool isStarred(const QString& chatId) const;
    void setVerified(const QString& accountId, bool on);
    bool isVerified(const std::optional<QString>& accountId) const;
    QCoro::Task<> setSafetyWarnIn(QString accountId, bool on);
    bool safetyWarnsIn(const std::optional<QString>& accountId) const;
    QCoro::Task<> setPeerMayDeleteEdit(Conversation conversation, bool allow);
    // Mutes the chat's notifications, or unmutes them; saved before it completes.
    QCoro::Task<> toggleMute(Conversation conversation);
    // The marks, for the housekeeping that forgets a deleted chat's account.
    ChatMarks& marks() { return m_marks; }

    // ---- the home shell's call marks (call_marks.h) ----
    // Any missed call newer than the time the calls were last seen.
    bool hasUnseenMissedCall() const { return m_calls.hasUnseenMissed(); }
    // The newest call's time becomes the seen time, saved and notified when it changed.
    void markCallsSeen() { m_calls.markSeen(); }
    // The call log the calls tab marks, which call entries are added to.
    CallMarks& calls() { return m_calls; }

    // ---- the chat list's preferences (chat_list_prefs.h) ----
    // Saves both swipe flags as "archive,delete" when either changed.
    void setChatSwipe(bool archive, bool remove) { m_listPrefs.setChatSwipe(archive, remove); }
    QCoro::Task<> dismissPostRestoreNotice() { return m_listPrefs.dismissPostRestoreNotice(); }

    // ---- the home shell and the chat list (home_requests.h) ----
    // Whether the last delivery snapshot says notifications are off, and
    // the muted channel when one is known.
    bool notifOff() const { return m_hooks.shell.notificationsOff(); }
    std::optional<QString> mutedNotifChannel() const { return m_hooks.shell.mutedNotifChannel(); }
    // Dismissing the notice and setting the swipes are above.
    bool postRestoreNotice() const;
    ChatLine2 chatLine2() const;
    ChatSwipe chatSwipe() const;
    bool appLockOn() const { return m_hooks.shell.appLockOn(); }
    void lockNow() { m_hooks.shell.lockNow(); }
    bool testingTools() const;
    // A group call this device knows of in the group; none when it knows none.
    std::optional<GroupCallInfo> groupCallInfoFor(const QString& groupId) const
    {
        return m_hooks.shell.groupCallInfoFor(groupId);
    }
    bool inGroupCall(const QString& groupId) const { return m_hooks.shell.activeGroupCallId() == groupId; }
    int homeTab() const { return m_requests.homeTab(); }
    void setHomeTab(int tab) { m_requests.setHomeTab(tab); }
    bool desktopListHidden() const { return m_requests.desktopListHidden(); }
    void setDesktopListHidden(bool hidden) { m_requests.setDesktopListHidden(hidden); }
    // The group call engine asks for the call screen of the group it is in.
    void requestGroupCallScreen(const QString& groupId) { m_requests.requestGroupCallScreen(groupId); }
    std::optional<QString> groupCallScreenForHome() const { return m_requests.groupCallScreenForHome(); }
    bool takeGroupCallScreen(const QString& groupId) { return m_requests.takeGroupCallScreen(groupId); }
    // The open chat of the group: its call screen is waiting to be shown;
    // taking the request there clears it once.
    bool wantsGroupCallScreen(const QString& groupId) const { return m_requests.wantsGroupCallScreen(groupId); }
    bool takeGroupCallScreenInChat(const QString& groupId) { return m_requests.takeGroupCallScreenInChat(groupId); }
    bool discoveryAfterTour() const { return m_requests.discoveryAfterTour(); }
    void clearDiscoveryAfterTour() { m_requests.setDiscoveryAfterTour(false); }
    bool discoveryAsked() const;
    void markDiscoveryAsked() { m_requests.markDiscoveryAsked(); }
    bool quietForPrompt() const { return m_requests.quietForPrompt(); }
    // The system setting that keeps calls from ringing; none on this host.
    QCoro::Task<std::optional<QString>> ringBlockerToAsk();
    void markRingBlockerAsked(const QString& gate) { m_requests.markRingBlockerAsked(gate); }
    // The requests, for the first-run tour that leaves the discovery question.
    HomeRequests& requests() { return m_requests; }

    // ---- conversation housekeeping (chat_housekeeping.h) ----
    // Removes the chat, its files, Focus references and sessions; keeps
    // block, request and verified state.
    QCoro::Task<> deleteConversation(Conversation conversation)
    {
        return m_housekeeping.deleteConversation(std::move(conversation));
    }
    void clearChat(const Conversation& conversation) { m_housekeeping.clearChat(conversation); }
    void openDataFor(const Contact& contact) { m_housekeeping.openDataFor(contact); }
    void clearDataScope() { m_housekeeping.clearDataScope(); }
    const std::optional<QString>& dataScope() const { return m_housekeeping.dataScope(); }
    // Whether openDataFor asked for the Data tab since the last call; clears the request.
    bool takeNavToData() { return m_housekeeping.takeNavToData(); }
    QCoro::Task<QStringList> chatLabels(Conversation conversation)
    {
        return m_housekeeping.chatLabels(std::move(conversation));
    }
    // ---- the chat list's facts (chat_list_facts.h) ----
    // Every conversation but Focus collections and Echo groups, in list order.
    QList<Conversation> chatConversations() const { return m_facts.chatConversations(); }
    // The contact's sealed profile picture, when one is stored.
    std::optional<QString> peerAvatarPathFor(const std::optional<QString>& accountId) const
    {
        return m_facts.peerAvatarPathFor(accountId);
    }
    int echoActivity() const { return m_facts.echoActivity(); }
    bool showPhraseNudge() const { return m_facts.showPhraseNudge(); }
    // My own Flash items that are still live.
    std::vector<StoryItem> myStories() const { return m_facts.myStories(); }

    // ---- circles of chats, on this device only (circles.h) ----
    // Circles by lower-cased name; the circle a chat is assigned to.
    QList<CircleDef> circlesSorted() const;
    std::optional<CircleDef> circleForContact(const QString& contactId) const;
    // Chat id to circle id.
    const std::map<QString, QString>& circleAssignments() const;
    std::optional<CircleDef> circleNamed(const QString& name) const;
    // From `conversations`, or else the chat list, those assigned to the circle.
    QList<Conversation> circleMembers(
        const QString& circleId, std::optional<QList<Conversation>> conversations = std::nullopt) const;
    QCoro::Task<> assignCircle(Conversation conversation, std::optional<QString> circleId);
    QCoro::Task<> renameCircle(QString circleId, QString name);
    QCoro::Task<std::optional<CircleDef>> createCircle(QString name);
    QCoro::Task<CircleDef> upsertCircle(CircleDef circle);
    QCoro::Task<> setCircleMembers(QString circleId, QSet<QString> chatIds);
    QCoro::Task<> deleteCircle(QString circleId);

    // ---- exports ----
    // Files for the user to take out of the app, written into the account's
    // private temporary folder: the path, or none on failure. The chat's
    // transcript and its sealed archive (chat_export.h); the contacts file
    // is the contacts family's. Hand them on with shareExport, which deletes them.
    QCoro::Task<std::optional<QString>> exportChatTranscript(Conversation conversation);
    QCoro::Task<std::optional<QString>> exportChatArchive(Conversation conversation);
    // Into the user's Downloads folder, never replacing a file there
    // (chat_export_downloads.h).
    QCoro::Task<std::optional<QString>> exportTextToDownloads(QString fileName, QString text);
    // Offers an exported file through the share sheet, then deletes it, also
    // when the sheet failed or there is none; whether the sheet showed it.
    QCoro::Task<bool> shareExport(QString path, QString mime);
    // The account's backup key of the recovery phrase, mixed with the stored
    // PIN share when there is one (backup_key.h); throws for a bad share.
    QCoro::Task<QString> _backupKeyFor(QString phrase);

    // ---- Pings: reminders kept on this device only (pings.h) ----
    // Due times in ms since the epoch. Each operation saves the list first.
    QCoro::Task<Ping> addPing(
        Conversation conversation, std::optional<Message> message, QString action, qint64 dueMs, QString name);
    QCoro::Task<> updatePing(Ping ping, QString action, qint64 dueMs, QString name);
    QCoro::Task<> setPingDone(Ping ping, bool done);
    QCoro::Task<> deletePing(Ping ping);
    std::optional<Ping> pingById(const QString& id) const { return m_pings.byId(id); }
    const QList<Ping>& pings() const { return m_pings.all(); }
    // A tap on a Ping's notification: the Data tab, unscoped, at that Ping.
    // The caller shows the window.
    void openPing(const QString& id) { m_pings.open(id); }
    // The Ping the Data tab is to open, once.
    std::optional<QString> takeNavToPing() { return m_pings.takeOpenRequest(); }
    QCoro::Task<> _loadPings() { return m_pings.load(); }
    void _forgetPings() { m_pings.forget(); }

    // ---- notification taps (notification_taps.h) ----
    // The notification that launched the app (started with the notification
    // hooks), the hooks' taps, and what phone push handlers hand over.
    // Requests wait for the home screen's take operations.
    QCoro::Task<> _consumeNotificationLaunch() { return m_taps.consumeLaunch(); }
    void _onMissedTap(std::optional<QString> peer) { m_taps.onMissedTap(peer); }
    void _onSecurityTap() { m_taps.onSecurityTap(); }
    void _onPingTap(QString pingId) { m_taps.onPingTap(pingId); }
    void _onPushTap(QString kind, std::optional<QString> conversationId) { m_taps.onPushTap(kind, conversationId); }
    // A call action raised in the background at `atMs` (when known).
    void _onBackgroundRingAction(QString action, std::optional<QString> ringKey, std::optional<qint64> atMs)
    {
        m_taps.onRingAction(action, ringKey, atMs);
    }
    // The peer of a tapped missed call, for the Calls tab, once.
    std::optional<QString> takeNavToCallPeer() { return m_taps.takeCallPeer(); }
    NotificationTaps& notificationTaps() { return m_taps; }

private:
    const ChatsHooks m_hooks;
    LifeToken m_life;
    OlderPages m_olderPages { m_hooks.list, m_life };
    ChatPins m_pins { m_hooks.organise };
    ChatMarks m_marks { m_hooks.organise, m_life };
    Circles m_circles { m_hooks.organise, m_life };
    CallMarks m_calls { m_hooks.home, m_life };
    ChatListPrefs m_listPrefs { m_hooks.home };
    ChatListFacts m_facts { m_hooks };
    HomeRequests m_requests { m_hooks.home, m_hooks.shell };
    ChatHousekeeping m_housekeeping { m_hooks, m_pins, m_marks, m_life };
    PingList m_pings { m_hooks.pings, m_housekeeping, m_life };
    NotificationTaps m_taps { m_hooks.taps, m_pings, m_housekeeping, m_life };
    ExpirySweep m_sweep { m_hooks.list, m_hooks.timers, m_life };
    DisappearingTimers m_timers { m_hooks.list, m_hooks.timers, m_hooks.header.accountId, m_life };
};

} // namespace velkani
