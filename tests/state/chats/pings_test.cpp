// Pings through the real PushService to the fake notification service on a
// private bus, on the manual clock: what is saved, what is scheduled and
// under which id, what done, edits and removal do to the reminder, a new run
// over the saved list, and the tap that opens the Data tab at the Ping.

#include "app/desktop/push_errors.h"
#include "app/desktop/push_service.h"
#include "app/models/ping.h"
#include "app/state/chats/chats_family.h"
#include "tests/state/notifications_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The helpers reach the app only through m_state, which load() must have filled, so each test
// calls load() before it adds a Ping or reads the list.
class PingsTest : public NotificationsTest {
protected:
    static qint64 now() { return Clock::instance().nowMs(); }
    // The action and the name go in with spaces round them, so a test that compares a Ping with
    // "Call back" or "Rent" also shows that they are trimmed. A negative time makes a Ping that is
    // already due.
    Ping add(std::chrono::milliseconds in, std::optional<Message> message = std::nullopt)
    {
        return await(m_state->chats().addPing(
            chat(u"c-alice"_s), std::move(message), u" Call back "_s, now() + in.count(), u" Rent "_s));
    }
    // Fetches the Ping as the state holds it now. The copy a test got from add() keeps its old
    // done mark, so later calls are given this one. A missing id fails the test and returns an
    // empty Ping, so the caller can go on.
    Ping listed(const Ping& ping)
    {
        const std::optional<Ping> found = m_state->chats().pingById(ping.id);
        EXPECT_TRUE(found);
        return found.value_or(Ping {});
    }
    // Decodes the setting itself, not the state's list, so a change that was made in memory and
    // never written shows up here.
    QList<Ping> saved() { return Ping::decodeAll(stored(u"velkani.pings"_s).value_or(QString())); }
    // Every notification the service was asked to show.
    size_t shownCount()
    {
        settle();
        return records("notify").size();
    }
    // A new run over the same settings and database.
    void reload()
    {
        // The store is closed while its state still exists, and the old state is gone before
        // load() makes the next, so two runs never share the database.
        await(m_state->messageStore().close());
        m_state.reset();
        load();
    }
};

TEST_F(PingsTest, a_ping_due_in_the_past_is_saved_but_never_notified)
{
    load();
    const Ping past = add(-90s);
    EXPECT_EQ(saved(), QList<Ping> { past });
    EXPECT_EQ(m_state->chats().pings(), QList<Ping> { past });
    // Minus 90 s is minus 1.5 minutes, logged as -1 and not -2: the fraction is dropped towards
    // zero.
    EXPECT_EQ(logged(u"ping"_s, u"add"), std::vector<std::string> { R"({"in_min":-1})" });
    EXPECT_EQ(count(u"ping"_s, u"scheduled"), 0u);
    // An hour of clock time would bring out a reminder that had been set by mistake.
    m_clock.advance(1h);
    EXPECT_EQ(shownCount(), 0u);
    EXPECT_TRUE(past.overdue(now()));
}

TEST_F(PingsTest, a_message_preview_is_kept_to_140_characters_and_a_longer_one_ends_in_an_ellipsis)
{
    load();
    struct Row {
        const char* name;
        qsizetype length;
        QString preview;
    };
    const QString text(141, u'x');
    const Row rows[] = {
        { "140 stays whole", 140, QString(140, u'x') },
        { "141 is cut", 141, QString(140, u'x') + QChar(0x2026) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The manual clock stands still by itself. Moving it 1 ms for each row keeps the two Pings
        // from being made, and from falling due, at the same instant, and makes the newer one the
        // later of the two.
        m_clock.advance(1ms);
        Message message(u"c-alice-m9"_s, false, text.left(row.length), now());
        message.setWireId(u"w9"_s);
        const Ping ping = add(1h, message);
        EXPECT_EQ(ping.preview, row.preview);
        EXPECT_EQ(ping.messageId, u"c-alice-m9"_s);
        EXPECT_EQ(ping.messageWire, u"w9"_s);
        EXPECT_EQ(saved().last().preview, row.preview);
    }
}

TEST_F(PingsTest, a_due_ping_notifies_under_a_stable_id_and_its_tap_opens_the_unscoped_data_tab_at_it)
{
    load();
    const Ping ping = add(10min);
    // The id can be a literal because the clock is manual and starts at a fixed time.
    EXPECT_EQ(ping.id, u"p1792666012000000"_s);
    EXPECT_EQ(ping.name, u"Rent"_s);
    EXPECT_EQ(ping.action, u"Call back"_s);
    EXPECT_EQ(ping.conversationId, u"c-alice"_s);
    // 60,000 + |hash| mod 50,000, worked out apart from the app: the same in every run.
    EXPECT_EQ(Ping::notifIdFor(ping.id), 94486);
    EXPECT_EQ(logged(u"ping"_s, u"scheduled"), std::vector<std::string> { R"({"in_min":10})" });

    // Stops 1 ms short of the due time to show the reminder is not early; the next single
    // millisecond sets it off.
    m_clock.advance(10min - 1ms);
    EXPECT_EQ(shownCount(), 0u);
    m_clock.advance(1ms);
    VELKANI_WAIT_EQ(notifiesOf(94486).size(), 1u);

    // The Data tab is first scoped to another contact and its navigation request is used up. What
    // is read after the tap therefore comes from the tap: a new request, and no scope left.
    m_state->chats().openDataFor(chat(u"c-bob"_s).contact());
    ASSERT_TRUE(m_state->chats().takeNavToData());
    // The tap names the notification by the number the service gave it, so the app has to find its
    // way back from that to 94486 and the Ping.
    m_bus.invoke(serverIdOf(94486), u"default"_s);
    VELKANI_WAIT_EQ(count(u"ping"_s, u"open"), 1u);
    EXPECT_EQ(m_state->chats().takeNavToPing(), ping.id);
    // Taking the target clears it, so one tap leads to the Ping once.
    EXPECT_FALSE(m_state->chats().takeNavToPing());
    EXPECT_TRUE(m_state->chats().takeNavToData());
    EXPECT_FALSE(m_state->chats().dataScope());
}

TEST_F(PingsTest, done_cancels_the_reminder_undone_brings_it_back_and_a_new_run_schedules_it_under_the_same_id)
{
    load();
    const Ping ping = add(10min);
    await(m_state->chats().setPingDone(ping, true));
    EXPECT_TRUE(listed(ping).done);
    EXPECT_TRUE(saved().first().done);
    m_clock.advance(5min);
    // Five of the ten minutes are gone, so the reminder set again here is logged with 5 minutes
    // left, not 10.
    await(m_state->chats().setPingDone(listed(ping), false));
    EXPECT_EQ(count(u"ping"_s, u"done"), 1u);
    EXPECT_EQ(count(u"ping"_s, u"undone"), 1u);
    EXPECT_EQ(logged(u"ping"_s, u"scheduled"), (std::vector<std::string> { R"({"in_min":10})", R"({"in_min":5})" }));

    reload();
    ASSERT_EQ(m_state->chats().pings().size(), 1);
    EXPECT_EQ(m_state->chats().pings().first().id, ping.id);
    // The log runs on across the reload: one entry for the add, one for undone and one for the new
    // run.
    EXPECT_EQ(count(u"ping"_s, u"scheduled"), 3u);
    await(m_state->chats().setPingDone(listed(ping), true));
    // Five minutes before the reload and six now make eleven, past the due time of ten.
    m_clock.advance(6min);
    EXPECT_EQ(shownCount(), 0u) << "the done mark reached the reminder the new run scheduled";
    await(m_state->chats().setPingDone(listed(ping), false));
    EXPECT_EQ(count(u"ping"_s, u"scheduled"), 3u) << "past its time: nothing to remind of";
}

TEST_F(PingsTest, a_later_time_makes_a_done_ping_upcoming_again_and_deleting_it_drops_its_reminder)
{
    load();
    const Ping ping = add(1min);
    await(m_state->chats().setPingDone(ping, true));
    m_clock.advance(2min);
    // The Ping was due after 1 minute and 2 have passed, so it is both done and overdue when
    // edited. The new time, 30 * 60'000 ms ahead, is what clears the done mark and sets a
    // reminder.
    await(m_state->chats().updatePing(listed(ping), u"Pay"_s, now() + 30 * 60'000, u" Rent due "_s));
    const Ping edited = listed(ping);
    EXPECT_FALSE(edited.done);
    EXPECT_EQ(edited.name, u"Rent due"_s);
    EXPECT_EQ(edited.action, u"Pay"_s);
    EXPECT_EQ(saved(), QList<Ping> { edited });
    EXPECT_EQ(count(u"ping"_s, u"edit"), 1u);
    EXPECT_EQ(logged(u"ping"_s, u"scheduled").back(), R"({"in_min":30})");

    await(m_state->chats().deletePing(edited));
    EXPECT_TRUE(m_state->chats().pings().isEmpty());
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(count(u"ping"_s, u"delete"), 1u);
    // Passes the edited time of 30 minutes, so a reminder left behind by the deletion would show.
    m_clock.advance(1h);
    EXPECT_EQ(shownCount(), 0u);
}

// A notification service that cannot be reached at all.
class NoService final : public NotificationBackend {
public:
    // The unreachable co_return makes this a coroutine, so the exception is carried by the task
    // and rises where it is awaited. Without it the throw would leave the plain call at once. The
    // other two methods hand on this same failing task.
    QCoro::Task<> init() override
    {
        throw NotificationError("no service");
        co_return;
    }
    QCoro::Task<> show(NotifyRequest) override { return init(); }
    QCoro::Task<> cancel(int) override { return init(); }
};

TEST_F(PingsTest, a_ping_the_notification_service_cannot_schedule_is_logged_and_stays_listed_and_saved)
{
    load();
    // The failing backend is in place before the Ping is added, so it is the scheduling that fails
    // and not the start-up.
    PushService::useBackend(std::make_shared<NoService>());
    const Ping ping = add(10min);
    EXPECT_EQ(logged(u"ping"_s, u"schedule_fail"), std::vector<std::string> { R"({"in_min":10})" });
    EXPECT_EQ(count(u"ping"_s, u"scheduled"), 0u);
    EXPECT_EQ(m_state->chats().pings(), QList<Ping> { ping });
    EXPECT_EQ(saved(), QList<Ping> { ping });
}

TEST_F(PingsTest, a_new_run_reminds_only_of_pings_ahead_and_not_done_and_a_list_that_is_no_array_loads_empty)
{
    const qint64 t = now();
    const auto ping = [t](const char* id, qint64 in, bool done) {
        Ping p;
        p.id = QString::fromLatin1(id);
        p.at = t + in;
        p.created = t;
        p.conversationId = u"c-alice"_s;
        p.done = done;
        return p;
    };
    // Written before load(), since the list is read at start-up. Of the three, p1 is due in 60 s,
    // p2 is due then but done, and p3 was due 1 ms ago, so only p1 gets a reminder.
    put(u"velkani.pings"_s,
        Ping::encodeAll({ ping("p1", 60'000, false), ping("p2", 60'000, true), ping("p3", -1, false) }));
    load();
    EXPECT_EQ(m_state->chats().pings().size(), 3);
    EXPECT_EQ(count(u"ping"_s, u"scheduled"), 1u);
    m_clock.advance(1min);
    VELKANI_WAIT_EQ(notifiesOf(Ping::notifIdFor(u"p1"_s)).size(), 1u);
    EXPECT_EQ(shownCount(), 1u);

    // The text is valid JSON and the object holds the fields of a Ping, but it is not inside an
    // array, so nothing is taken from it.
    put(u"velkani.pings"_s, u"{\"id\":\"p1\",\"at\":1,\"cid\":\"c-alice\"}"_s);
    reload();
    EXPECT_TRUE(m_state->chats().pings().isEmpty());
}

} // namespace
} // namespace velkani::test
