// The answers to a tapped notification, the one-shot navigation requests it
// leaves for the home screen, the wake landing and the wake trail.

#include "app/desktop/desktop_tray.h"
#include "app/desktop/phone_push.h"
#include "app/desktop/push_service.h"
#include "app/state/app_state.h"
#include "app/state/road/message_notifications.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString wakeName(WakeKind kind)
{
    switch (kind) {
    case WakeKind::message:
        return u"msg"_s;
    case WakeKind::call:
        return u"call"_s;
    case WakeKind::unknown:
        break;
    }
    // Reached for the unknown kind and for a value outside the enumerators, so the log gets a word
    // in either case.
    return u"unknown"_s;
}

// "<ms>|<label>" as "<label>@<age>s"; anything else unchanged.
QString trailEntry(const QString& entry, qint64 now)
{
    // Splits at the first bar, so a label may itself hold bars. With now at 9500, "7000|ring" is
    // 2500 ms old; 2.5 rounds away from zero to 3, which gives "ring@3s".
    const qsizetype bar = entry.indexOf(u'|');
    if (bar < 0)
        return entry;
    bool ok = false;
    const qint64 at = entry.left(bar).toLongLong(&ok);
    if (!ok)
        return entry;
    return entry.mid(bar + 1) + u'@' + QString::number(std::llround((now - at) / 1000.0)) + u's';
}

} // namespace

// Sorts by payload prefix first and by action second. A payload with neither prefix, a
// conversation that find() does not return or an action not named below "msg:" changes nothing.
// Marking read and replying test the lock before they touch the conversation or its notification,
// so a refused action can be repeated after the unlock.
void MessageNotifications::handleAction(
    const QString& action, const QString& payload, const std::optional<QString>& input)
{
    if (payload.startsWith(u"echo:")) {
        // Only the tap itself gets past the lock: it shows the lock screen first.
        if (action != u"open" && m_state.locked())
            return refuseLocked(action, payload.mid(5));
        m_echoRequest = payload.mid(5);
        m_state._log(u"notif"_s, u"echo_open_tap"_s, Json::object());
        DesktopTray::revealCurrent();
        m_state.notifyListeners();
        return;
    }
    if (!payload.startsWith(u"msg:"))
        return;
    const NotificationTarget target = MessagePlacement::notificationTarget(payload);
    const QString& key = target.conversationId;
    Conversation* conversation = find(key);
    if (!conversation)
        return;
    if (action == u"msg_read") {
        if (m_state.locked())
            return refuseLocked(action, key);
        m_state.markRead(*conversation);
        clear(key);
        m_state._log(u"notif"_s, u"msg_read_action"_s, Json { { "to", key } });
    } else if (action == u"msg_reply") {
        if (m_state.locked())
            return refuseLocked(action, key);
        const QString text = input.value_or(QString()).trimmed();
        // A reply of nothing but blanks sends nothing and leaves the chat unread, yet its
        // notification is still cleared below.
        if (!text.isEmpty()) {
            // Not awaited: the read mark and the clearing go ahead without the outcome of the
            // send.
            auto sending = m_state.send().sendMessageWithCard(*conversation, text);
            Q_UNUSED(sending);
            m_state.markRead(*conversation);
            m_state._log(u"notif"_s, u"msg_reply_action"_s, Json { { "to", key } });
        }
        clear(key);
    } else if (action == u"open") {
        clear(key);
        openFromNotification(key, target.wireId);
    }
}

// A locked app neither reads nor sends for the user: the window comes up on
// the lock screen and the notification stays for after the unlock.
void MessageNotifications::refuseLocked(const QString& action, const QString& key)
{
    m_state._log(u"notif"_s, u"action_locked"_s, Json { { "action", action }, { "to", key } });
    DesktopTray::revealCurrent();
}

// Leaves the request for takeOpenRequest() and takeJumpMessage() to collect. All of it is set
// before the listeners are notified, so a rebuild they start finds it complete. The jump target is
// overwritten even with none, otherwise a wire id from an earlier tap could be applied to this
// chat.
void MessageNotifications::openFromNotification(const QString& key, std::optional<QString> jumpWire)
{
    m_openRequest = std::pair(key, Clock::instance().nowMs());
    m_jumpWire = std::move(jumpWire);
    m_state.m_navToChats = true;
    m_state._log(u"notif"_s, u"open_tap"_s, Json { { "to", key } });
    DesktopTray::revealCurrent();
    m_state.notifyListeners();
}

std::optional<QString> MessageNotifications::takeJumpMessage(const Conversation& conversation)
{
    // Taken out before the search, so the jump is spent even when the conversation does not hold
    // the message, and a second call returns none.
    const std::optional<QString> wire = std::exchange(m_jumpWire, std::nullopt);
    if (!wire)
        return std::nullopt;
    for (const Message& message : conversation.messages()) {
        if (message.wireId() == wire)
            return message.id();
    }
    return std::nullopt;
}

std::optional<Conversation> MessageNotifications::takeOpenRequest()
{
    if (!m_openRequest)
        return std::nullopt;
    // Copies, not references: the key is still needed for the log and the lookup after
    // m_openRequest is reset.
    const auto [key, at] = *m_openRequest;
    // An age of exactly kOpenRequestMs still counts. The limit keeps a request whose chat never
    // got listed from opening it long after the tap.
    if (Clock::instance().nowMs() - at > kOpenRequestMs) {
        m_openRequest.reset();
        m_state._log(u"notif"_s, u"open_target_expired"_s, Json { { "to", key } });
        return std::nullopt;
    }
    // A target not listed yet (its chat still loading) stays for the next build.
    const Conversation* conversation = find(key);
    if (!conversation)
        return std::nullopt;
    m_openRequest.reset();
    return *conversation;
}

// Two passes, so an account id match anywhere in the list wins over a contact id match earlier in
// it. The second pass finds groups, whose key from keyOf() is the contact id. The result points
// into the loaded list and must not be kept across changes to that list; it is null while nothing
// is loaded.
Conversation* MessageNotifications::find(const QString& key)
{
    QList<Conversation>* conversations = m_state.loadedConversations();
    if (!conversations)
        return nullptr;
    for (Conversation& conversation : *conversations) {
        if (conversation.contact().accountId() == key)
            return &conversation;
    }
    for (Conversation& conversation : *conversations) {
        if (conversation.contact().id() == key)
            return &conversation;
    }
    return nullptr;
}

// A call leads to the calls request and arms nothing. A message or an unknown kind goes to the
// chats, and the chat to open is settled later by noteWakeLanding(), because the tap itself names
// none.
void MessageNotifications::onWakeTap(WakeKind kind)
{
    if (kind == WakeKind::call) {
        m_callsRequest = true;
    } else {
        m_state.m_navToChats = true;
        armWakeLanding();
    }
    auto cancelling = PushService::cancelById(PushService::kWakeId);
    Q_UNUSED(cancelling);
    m_state._log(u"notif"_s, u"wake_tap"_s, Json { { "k", wakeName(kind) } });
    DesktopTray::revealCurrent();
    m_state.notifyListeners();
}

void MessageNotifications::armWakeLanding()
{
    // A non-zero time is what marks the landing as armed. Forgetting the previous landing lets a
    // new tap start over with whichever conversation comes first.
    m_wakeArmedAt = Clock::instance().nowMs();
    m_wakeLanding.reset();
}

void MessageNotifications::disarmWakeLanding()
{
    m_wakeArmedAt = 0;
    m_wakeLanding.reset();
}

// Of the messages that follow a wake tap, the first one's conversation
// opens; a second conversation makes the landing ambiguous and opens none.
void MessageNotifications::noteWakeLanding(const Conversation& conversation)
{
    if (m_wakeArmedAt == 0)
        return;
    const qint64 now = Clock::instance().nowMs();
    // Checked only when a message arrives, so an armed landing that ran out stays set until the
    // next message or tap and has no effect meanwhile.
    if (now - m_wakeArmedAt > kWakeLandingMs) {
        disarmWakeLanding();
        return;
    }
    const Contact& contact = conversation.contact();
    // Falls back to the contact id where keyOf() has none, so such a chat can land too; find()
    // accepts either.
    const QString key = keyOf(contact).value_or(contact.id());
    if (!m_wakeLanding) {
        m_wakeLanding = key;
        m_openRequest = std::pair(key, now);
        m_state._log(u"notif"_s, u"wake_landed"_s, Json { { "to", key } });
        // The landing stays armed from here on. More messages from the same conversation match the
        // key and change nothing, while one from another conversation within the window takes the
        // branch below.
        m_state.notifyListeners();
    } else if (*m_wakeLanding != key) {
        // Disarming keeps a third message from landing anew. Dropping the request helps only if
        // takeOpenRequest() has not collected it yet; a chat already opened stays open.
        disarmWakeLanding();
        m_openRequest.reset();
        m_state._log(u"notif"_s, u"wake_land_ambiguous"_s);
    }
}

void MessageNotifications::readWakeTrail()
{
    const QStringList trail = VelkaniRing::wakeTrail();
    if (trail.isEmpty())
        return;
    // Read once, so the ages of all entries are measured from the same moment and can be compared
    // with each other.
    const qint64 now = Clock::instance().nowMs();
    QStringList seen;
    for (const QString& entry : trail)
        seen.append(trailEntry(entry, now));
    m_state._log(u"push"_s, u"wake_trail"_s, Json { { "n", trail.size() }, { "seen", seen.join(u' ') } });
}

} // namespace velkani
