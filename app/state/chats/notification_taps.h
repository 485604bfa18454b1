#pragma once

// What a tapped notification asks of the state besides a message or Echo
// notification's own actions (message_notifications.h): the notification
// that launched the app, the missed-call, security and Ping taps, and the
// taps and ring actions that phone push handlers hand over. Each leaves
// one-shot requests that the home screen takes on its next build; none
// navigates by itself. Main thread only.

#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ChatHousekeeping;
class PingList;

class NotificationTaps {
public:
    // How long a ring action from the background is still acted on.
    static constexpr qint64 kRingActionMs = 60'000;

    // `pings` and `life` are the family's.
    NotificationTaps(
        const ChatTapSources& sources, PingList& pings, ChatHousekeeping& housekeeping, const LifeToken& life);

    // Asks the notification service once per state for the notification
    // that launched the app and follows its payload; never fails and
    // notifies nobody: the first build after the load reads the requests.
    QCoro::Task<> consumeLaunch();
    // One launch payload: "echo:", "ping:", "missed[:<peer>]", "security",
    // "wake…" or "msg:<key>[#e:<wire>]"; anything else does nothing.
    void followLaunch(const QString& payload);

    void onMissedTap(const std::optional<QString>& peer);
    void onSecurityTap();
    void onPingTap(const QString& pingId);
    // A push handler's tap: the conversation when one is named, else the
    // security or the wake tap of its kind.
    void onPushTap(const QString& kind, const std::optional<QString>& conversationId);
    // A call action from a push handler, dropped when `atMs` is more than
    // kRingActionMs ago; "lost" runs whatever its age.
    void onRingAction(const QString& action, const std::optional<QString>& ringKey, std::optional<qint64> atMs);
    // A push that woke the app for a ring: noted unless the kind ends one,
    // and the relay connection woken when it is wanted and the app unlocked.
    void ringWake(const std::optional<QString>& ringKey, const QString& kind);

    // The peer of the missed call the Calls tab is to show.
    std::optional<QString> takeCallPeer() { return std::exchange(m_callPeer, std::nullopt); }

private:
    const ChatTapSources& m_sources;
    ChatHousekeeping& m_housekeeping;
    PingList& m_pings;
    const LifeToken& m_life;
    std::optional<QString> m_callPeer;
    bool m_launchAsked = false;
};

} // namespace velkani
