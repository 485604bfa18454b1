/*
 * Runs PushService through the FreedesktopNotifications backend against the fake service on a
 * private bus. Going out, a show call becomes a D-Bus call that the fake records and shown() reads
 * back. Coming in, bus.invoke makes the fake report a click, which reaches a hook only while the
 * event loop runs, so tests wait for it with waitUntil. Backend and hooks are process-wide: SetUp
 * sets them and TearDown clears them. Failures do not throw but arrive as tags at onError,
 * gathered in `errors`.
 */
#include "app/desktop/freedesktop_notifications.h"
#include "app/desktop/push_service.h"
#include "app/diag/event_log.h"
#include "tests/desktop/notification_bus.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/qt_printers.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// PushService over the desktop's service protocol, against the fake service.
class PushServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend below is built on the bus connection, so this check has to come first.
        if (!bus.ok())
            VELKANI_SKIP_OR_FAIL("no dbus-daemon or python3-dbus here");
        // The fixture keeps its own share of the backend to look up server ids, which the fake
        // hands out and bus.invoke needs.
        library = std::make_shared<FreedesktopNotifications>(bus.connection());
        PushService::useBackend(library);
        PushService::hooks().onError = [this](const QString& tag, const QString&) { errors.append(tag); };
    }
    void TearDown() override
    {
        // onError holds a pointer to this fixture, so the hooks are emptied before it is
        // destroyed.
        PushService::hooks() = {};
        PushService::useBackend(nullptr);
    }

    // Gives the whole record since the bus started, oldest first. It holds closes as well as
    // shows, and a refused show leaves no entry.
    std::vector<Json> shown()
    {
        std::vector<Json> out;
        for (const QString& line : bus.records().split(u'\n', Qt::SkipEmptyParts))
            out.push_back(Json::parse(line.toStdString()));
        return out;
    }

    // Runs the event loop until `done` or 5 s.
    template <typename F> static bool waitUntil(F done)
    {
        const QDeadlineTimer deadline(5000);
        // Each round waits at most 20 ms for events, so the condition is looked at often without a
        // busy loop.
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more, so a condition met in the last round still counts.
        return done();
    }

    NotificationBus bus;
    std::shared_ptr<FreedesktopNotifications> library;
    QStringList errors;
};

TEST_F(PushServiceTest, a_message_shows_and_a_second_one_of_the_conversation_replaces_it)
{
    await(PushService::showNewMessage(u"See you at six"_s, 4000, u"msg:alice"_s, u"Alice"_s));
    // The same id, 4000, stands for the same conversation, so the backend has to pass the server
    // id of the first post as the one to replace.
    await(PushService::showNewMessage(u"Bring the map"_s, 4000, u"msg:alice"_s, u"Alice"_s, { .quiet = true }));
    await(PushService::showNewMessage(u"Hi"_s, 4001, u"msg:bob"_s, u"Bob"_s));
    const auto records = shown();
    ASSERT_EQ(records.size(), 3u);
    const Json& first = records[0];
    EXPECT_EQ(first["app"], "Velkani Beta");
    EXPECT_EQ(first["summary"], "Alice");
    EXPECT_EQ(first["body"], "See you at six");
    // Zero asks the server for a new notification.
    EXPECT_EQ(first["replaces"], 0);
    EXPECT_EQ(first["icon"], "Ostrafen.VelkaniBeta");
    EXPECT_EQ(first["hints"]["desktop-entry"], "velkani"); // velkani.desktop, which the host writes
    EXPECT_EQ(first["hints"]["urgency"], 1);
    EXPECT_FALSE(first["hints"].contains("suppress-sound")); // the system's own sound plays
    // Minus one leaves the time on screen to the server.
    EXPECT_EQ(first["expire"], -1);
    EXPECT_EQ(first["actions"][0], "default");

    // "default" is the action key the desktop sends back for a click on the notification itself.
    const Json& second = records[1];
    EXPECT_EQ(second["replaces"], first["id"]);
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["hints"]["suppress-sound"], true); // a quiet re-post
    EXPECT_EQ(records[2]["replaces"], 0);
    EXPECT_NE(records[2]["id"], first["id"]);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PushServiceTest, a_tap_brings_the_payload_back_to_the_message_hook)
{
    std::vector<QString> got;
    PushService::hooks().onMessageAction
        = [&](const QString& action, const QString& payload, const std::optional<QString>& input) {
              got = { action, payload, input.value_or(u"-"_s) };
          };
    // The part after # belongs to the payload and has to come back unchanged.
    await(PushService::showNewMessage(u"Hello"_s, 4000, u"msg:alice#e:w42"_s, u"Alice"_s));
    bus.invoke(library->serverIdOf(4000), u"default"_s);
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    // The desktop's "default" reaches the hook as "open", and with no typed text the input is
    // absent.
    EXPECT_EQ(got, (std::vector<QString> { u"open"_s, u"msg:alice#e:w42"_s, u"-"_s }));
}

TEST_F(PushServiceTest, signals_from_other_clients_are_not_taken_as_taps)
{
    int taps = 0;
    PushService::hooks().onSecurityTap = [&] { ++taps; };
    await(PushService::showSecurityNotice(u"New device"_s, u"A device was added"_s));
    const uint serverId = library->serverIdOf(PushService::kSecurityId);
    ASSERT_NE(serverId, 0u);

    QDBusConnection impostor = bus.otherClient();
    // Path, interface, member and id match a real click; only the sender differs, and that is what
    // the backend has to go by.
    QDBusMessage fake = QDBusMessage::createSignal(
        u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
    fake << serverId << u"default"_s;
    ASSERT_TRUE(impostor.send(fake));
    // The bus handles one connection's messages in order, so once this call is answered the signal
    // before it has been passed on. The real click below therefore comes after it.
    impostor.call(QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"GetId"_s));
    bus.invoke(serverId, u"default"_s);
    ASSERT_TRUE(waitUntil([&] { return taps > 0; }));
    // A last round lets a second tap arrive, if there is one, before the count is compared.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(taps, 1);
    QDBusConnection::disconnectFromBus(impostor.name());
}

TEST_F(PushServiceTest, cancel_closes_what_is_shown_and_only_that)
{
    await(PushService::showMissedCall(u"Bob"_s, u"bob"_s, true));
    const int id = PushService::missedIdFor(u"bob"_s);
    // Read before the cancel, because the backend forgets the pair afterwards and answers 0.
    const uint serverId = library->serverIdOf(id);
    await(PushService::cancelById(id));
    await(PushService::cancelById(id)); // nothing left to close
    await(PushService::cancelById(4555));
    const auto records = shown();
    // One show and one close: the repeated cancel and the unknown id 4555 send nothing to the
    // service.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["body"], "Missed video call");
    EXPECT_EQ(records[1]["op"], "close");
    EXPECT_EQ(records[1]["id"], serverId);
    EXPECT_EQ(library->serverIdOf(id), 0u);
}

TEST_F(PushServiceTest, an_incoming_call_is_urgent_silent_and_stays_until_answered)
{
    QString action;
    PushService::hooks().onCallAction = [&](const QString& a) { action = a; };
    // Show, cancel and show again give three records, with the close in the middle.
    await(PushService::showIncomingCall(u"Carol"_s, false));
    await(PushService::cancelIncomingCall()); // answered elsewhere
    await(PushService::showIncomingCall(u"Carol"_s, false));
    const auto records = shown();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["op"], "close");
    EXPECT_EQ(records[0]["summary"], "Carol");
    EXPECT_EQ(records[0]["body"], "Incoming Velkani call — tap to answer");
    // Two is the highest urgency of the protocol.
    EXPECT_EQ(records[0]["hints"]["urgency"], 2);
    EXPECT_EQ(records[0]["hints"]["suppress-sound"], true);
    // Zero means the notification does not expire by itself.
    EXPECT_EQ(records[0]["expire"], 0);
    // Looked up only now, so it is the id of the second show; the first was closed.
    bus.invoke(library->serverIdOf(PushService::kIncomingCallId), u"default"_s);
    ASSERT_TRUE(waitUntil([&] { return !action.isEmpty(); }));
    EXPECT_EQ(action, u"open"_s);
}

TEST_F(PushServiceTest, a_refused_show_is_tried_once_more_without_the_icon)
{
    // The fake refuses one call, so the first try fails and the second, without an icon, is the
    // one on record.
    bus.failNext(1);
    await(PushService::showGenericNotification(WakeKind::message));
    auto records = shown();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["icon"], "");
    EXPECT_EQ(records[0]["summary"], "New message");
    EXPECT_EQ(records[0]["body"], "Open Velkani to read it");
    // The tag reports the refused first try, although the notice did appear in the end.
    EXPECT_EQ(errors, QStringList { u"wake/brand_icon"_s });

    errors.clear();
    // Now both tries are refused. The record still has the single entry from before, and each
    // failed try has its own tag.
    bus.failNext(2);
    await(PushService::showGenericNotification()); // never throws
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(errors, (QStringList { u"wake/brand_icon"_s, u"wake/fallback"_s }));
}

TEST_F(PushServiceTest, without_a_bus_a_show_reports_init_and_returns)
{
    // No connection of this name exists, so the backend is never connected. It takes the place of
    // the working one from SetUp.
    PushService::useBackend(std::make_shared<FreedesktopNotifications>(QDBusConnection(u"not-connected"_s)));
    await(PushService::showIncomingCall(u"Dan"_s, true));
    EXPECT_FALSE(await(PushService::schedulePing(u"x"_s, QDateTime::currentDateTimeUtc(), 60001, {}, u"p1"_s)));
    EXPECT_FALSE(await(PushService::scheduleSecurity(QDateTime::currentDateTimeUtc())));
    await(PushService::cancelById(2001));
    // Four calls but three tags: cancelling without a bus is silent.
    EXPECT_EQ(errors, (QStringList { u"incoming_call/init"_s, u"ping/init"_s, u"security/schedule"_s }));
    EXPECT_FALSE(await(PushService::takeLaunchResponse()).has_value());
}

TEST_F(PushServiceTest, a_stale_message_is_skipped_and_logged)
{
    // The log is shared by the whole process and may hold events of earlier tests, so the test
    // looks for growth and at the last event.
    const size_t before = EventLog::instance().events().size();
    await(PushService::showNewMessage(u"old"_s, 4000, u"msg:a"_s, u"A"_s, { .stillWanted = [] { return false; } }));
    EXPECT_TRUE(shown().empty());
    const auto events = EventLog::instance().events();
    ASSERT_GT(events.size(), before);
    EXPECT_EQ(events.back().action, u"msg_stale_skip"_s);
    // "at" names the point where the message was found stale.
    EXPECT_EQ(*events.back().data, (Json { { "at", "post" } }));
}

TEST_F(PushServiceTest, scheduled_notices_show_when_their_timer_fires_unless_cancelled)
{
    // Made before anything is scheduled, and `now` is read from it, so the due times and the
    // timers share one clock.
    ManualClock clock;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC);
    QString pinged;
    PushService::hooks().onPingTap = [&](const QString& id) { pinged = id; };
    // The text is trimmed before it is shown, and a title of blanks gives way to the standard one,
    // "Pinging you to act".
    ASSERT_TRUE(await(PushService::schedulePing(u"  Call the plumber "_s, now.addSecs(60), 60123, u" "_s, u"p9"_s)));
    ASSERT_TRUE(await(PushService::scheduleSecurity(now.addSecs(30))));
    ASSERT_TRUE(await(PushService::schedulePing(u""_s, now.addSecs(90), 60124, u"Note"_s, u"p10"_s)));
    // Due at 90 s and cancelled before that, so it must be missing even after the clock has passed
    // its time.
    await(PushService::cancelById(60124));
    // One second before the earliest notice, which is due at 30 s.
    clock.advance(std::chrono::seconds(29));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(shown().empty());
    // The clock now stands at 129 s, beyond the 30, 60 and 90 s marks.
    clock.advance(std::chrono::seconds(100));
    ASSERT_TRUE(waitUntil([&] { return shown().size() >= 2; }));
    // Another round, so that the cancelled ping would show up here if its timer still fired.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto records = shown();
    ASSERT_EQ(records.size(), 2u);
    // The security notice was scheduled second but is due first, at 30 s against 60 s, so the
    // records follow the due times.
    EXPECT_EQ(records[0]["summary"], "Choose your new Velkani PIN");
    EXPECT_EQ(records[0]["body"], "Your PIN reset is ready. Open Velkani to choose your new PIN.");
    EXPECT_EQ(records[1]["summary"], "Pinging you to act");
    EXPECT_EQ(records[1]["body"], "Call the plumber");
    bus.invoke(library->serverIdOf(60123), u"default"_s);
    ASSERT_TRUE(waitUntil([&] { return !pinged.isEmpty(); }));
    EXPECT_EQ(pinged, u"p9"_s);
}

} // namespace
} // namespace velkani::test
