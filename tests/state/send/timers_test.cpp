// Scheduled sends, the expiry sweep and the chats' disappearing timers on the
// send road against the local relay, with the manual clock driving the
// store's 20 s tick: what is saved, what the session layer is given to seal,
// what leaves the database, the files and the Focus, and what is logged.
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/disappearing_timers.h"
#include "app/state/groups/groups_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRegularExpression>

#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The tests schedule texts, give messages an expiry and set chat timers, then move the manual
// clock and look at what went out and what was kept. Most scheduled sends are driven through the
// store's tick with nextTick(), while some tests await a sweep directly to catch a state in
// between or an exact millisecond. Results are read from memory, from the saved settings, from the
// database and from the log, since these have to agree. The two suites at the end need no state:
// they check how saved timers are read and how a timer is named.
class TimersTest : public SendRoadTest {
protected:
    // Moves the clock a second at a time until the store's tick has fired.
    void nextTick()
    {
        // The loop stops at the first new tick, so that one call does not run into a second. Its
        // 25 steps of a second are enough to pass a full 20 s period from any starting point.
        const int before = state().sweepTimer().ticks();
        for (int i = 0; i < 25 && state().sweepTimer().ticks() == before; ++i)
            m_clock.advance(std::chrono::seconds(1));
        ASSERT_GT(state().sweepTimer().ticks(), before);
        settle();
    }
    Json savedList() const
    {
        // A list that was never saved reads as JSON null, while one that has been emptied reads as
        // "[]". The tests tell these two apart.
        const std::optional<QString> text = stored(u"velkani.scheduled_sends"_s);
        return text ? Json::parse(text->toStdString()) : Json();
    }
    bool schedule(const QString& chatId, const QString& text, qint64 atMs)
    {
        return await(state().send().scheduleSend(chat(chatId), text, atMs));
    }
    // One per message: a sent text still undelivered is redriven under its wire id.
    std::vector<QString> sentTexts(const QString& to) const
    {
        std::vector<QString> out;
        std::set<std::string> wires;
        for (const Json& payload : textsFor(to)) {
            // insert() reports true just for the first payload with a wire id. Payloads with the
            // ids w1, w1 and w2 therefore give two texts. Payloads without an id would share the
            // empty one and count as a single text.
            if (wires.insert(payload.value("mid", std::string())).second)
                out.push_back(qstr(payload.value("text", std::string())));
        }
        return out;
    }
    Group& group() { return *chat(kGroupChat).group(); }
};

TEST_F(TimersTest, a_blank_text_is_not_scheduled_and_a_kept_one_is_saved_with_its_reply)
{
    EXPECT_FALSE(schedule(kPeerChat, u"   "_s, m_clock.nowMs() + 60000));
    EXPECT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
    // A refused text must not create the setting at all, not even as an empty list.
    EXPECT_FALSE(stored(u"velkani.scheduled_sends"_s).has_value());
    EXPECT_EQ(count(u"msg"_s, u"scheduled"), 0u);

    // The extra 500 ms show the rounding in the log: 90500 ms is logged as 90 whole seconds.
    const qint64 at = m_clock.nowMs() + 90500;
    EXPECT_TRUE(await(state().send().scheduleSend(chat(kPeerChat), u"  later  "_s, at, u"lunch?"_s, u"w9-pat"_s)));
    const QList<ScheduledSend> entries = state().send().scheduledFor(kPeerChat);
    ASSERT_EQ(entries.size(), 1);
    // The id ends in the due time, so the pattern is built from the same value that was passed in.
    EXPECT_TRUE(QRegularExpression(u"^sch\\d+_"_s + QString::number(at) + u'$').match(entries[0].id).hasMatch())
        << entries[0].id.toStdString();
    EXPECT_EQ(entries[0].text, u"later"_s);
    const Json expected = Json::array({ { { "id", entries[0].id }, { "cid", kPeerChat }, { "text", "later" },
        { "at", at }, { "reply", "lunch?" }, { "rw", "w9-pat" } } });
    // The saved entry holds the trimmed text and the chat it belongs to, along with both parts of
    // the reply, so the quote is not lost before the entry is due.
    EXPECT_EQ(savedList().dump(), expected.dump());
    EXPECT_EQ(logged(u"msg"_s, u"scheduled"), (std::vector<std::string> { R"({"in_s":90})" }));
    EXPECT_TRUE(state().send().scheduledFor(kTimedChat).isEmpty());

    await(state().send().cancelScheduled(entries[0].id));
    EXPECT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
    // After the last entry is cancelled the list stays saved as an empty array.
    EXPECT_EQ(savedList().dump(), "[]");
    EXPECT_EQ(count(u"msg"_s, u"schedule_cancelled"), 1u);
}

TEST_F(TimersTest, an_entry_due_now_goes_once_at_the_next_tick_and_leaves_the_saved_list)
{
    // The due time equals the current time, which checks the border: an entry counts as due from
    // that very millisecond.
    ASSERT_TRUE(
        await(state().send().scheduleSend(chat(kPeerChat), u"due now"_s, m_clock.nowMs(), u"lunch?"_s, u"w9-pat"_s)));
    ASSERT_TRUE(schedule(kPeerChat, u"tomorrow"_s, m_clock.nowMs() + 86400000));
    EXPECT_TRUE(sentTexts(m_peer.id).empty()) << "nothing goes before the tick";

    nextTick();
    VELKANI_WAIT_EQ(sentTexts(m_peer.id).size(), 1u);
    EXPECT_EQ(sentTexts(m_peer.id)[0], u"due now"_s);
    EXPECT_EQ(textsFor(m_peer.id)[0].value("reply", std::string()), "lunch?") << "the quote goes with the text";
    EXPECT_EQ(textsFor(m_peer.id)[0].value("rw", std::string()), "w9-pat");
    VELKANI_WAIT_EQ(count(u"msg"_s, u"schedule_fired"), 1u);
    const QList<ScheduledSend> left = state().send().scheduledFor(kPeerChat);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].text, u"tomorrow"_s);
    // The sent entry must be gone from the saved list as well as from memory, or it could be sent
    // again after a restart.
    ASSERT_EQ(savedList().size(), 1u);
    EXPECT_EQ(savedList()[0]["text"], "tomorrow");

    nextTick();
    nextTick();
    EXPECT_EQ(sentTexts(m_peer.id).size(), 1u) << "a sent entry never goes again";
}

TEST_F(TimersTest, a_send_that_outlasts_the_tick_goes_once_and_its_entry_is_saved_away_before_it_goes)
{
    // The link's card never comes: the send waits for it the full card wait.
    state().linkPreviewFetch = [](QUrl) -> QCoro::Task<std::optional<LinkPreview>> {
        // An hour is far beyond what the clock moves in this test, so the fetch cannot be what
        // lets the send go on.
        co_await delayFor(std::chrono::hours(1));
        co_return std::nullopt;
    };
    ASSERT_TRUE(schedule(kPeerChat, u"see https://example.org/a"_s, m_clock.nowMs()));

    // The task is kept and not awaited, so the test can look at the state while the first sweep is
    // still held up by its send.
    auto first = state().send()._sweepScheduledSends();
    EXPECT_FALSE(first.isReady()) << "the send waits for the card";
    EXPECT_EQ(savedList().dump(), "[]") << "the due entry left the saved list before its send";
    // This second sweep overlaps the first. It finds no due entry, because the first took the
    // entry off the list before it began to send.
    await(state().send()._sweepScheduledSends());
    nextTick();
    // The tick and these five seconds move the clock by 30 s at most. The text then goes out
    // without its card, long before the fetch would end.
    m_clock.advance(std::chrono::seconds(5));
    VELKANI_WAIT_EQ(sentTexts(m_peer.id).size(), 1u);
    VELKANI_WAIT_TRUE(first.isReady());
    nextTick();
    EXPECT_EQ(sentTexts(m_peer.id).size(), 1u);
    EXPECT_EQ(count(u"msg"_s, u"schedule_fired"), 1u);
}

TEST_F(TimersTest, an_entry_of_a_deleted_chat_is_dropped_at_its_due_time)
{
    // Two entries for the same chat show that one sweep drops each of them and logs each on its
    // own.
    ASSERT_TRUE(schedule(kPeerChat, u"one"_s, m_clock.nowMs() + 1000));
    ASSERT_TRUE(schedule(kPeerChat, u"two"_s, m_clock.nowMs() + 1000));
    await(state().chats().deleteConversation(chat(kPeerChat)));

    nextTick();
    VELKANI_WAIT_EQ(count(u"msg"_s, u"schedule_dropped_no_chat"), 2u);
    EXPECT_EQ(count(u"msg"_s, u"schedule_fired"), 0u);
    EXPECT_TRUE(sentTexts(m_peer.id).empty());
    // Dropped entries leave the saved list too, so they do not come up again at a later tick.
    EXPECT_EQ(savedList().dump(), "[]");
}

TEST_F(TimersTest, nothing_goes_while_the_decoy_session_is_open_and_the_entry_waits_for_the_real_one)
{
    ASSERT_TRUE(schedule(kPeerChat, u"waiting"_s, m_clock.nowMs()));
    // The flag is set on the state directly. The entry is already due, so the flag is the one
    // thing that holds it back over the next two ticks.
    state().update([](AppStateValues& v) { v.duressActive = true; });
    nextTick();
    nextTick();
    EXPECT_TRUE(sentTexts(m_peer.id).empty());
    EXPECT_EQ(state().send().scheduledFor(kPeerChat).size(), 1);
    // The entry has to stay in the saved list as well, so that it would survive the app closing
    // during the decoy session.
    EXPECT_EQ(savedList().size(), 1u);

    state().update([](AppStateValues& v) { v.duressActive = false; });
    nextTick();
    VELKANI_WAIT_EQ(sentTexts(m_peer.id).size(), 1u);
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(TimersTest, a_message_due_now_leaves_the_chat_the_database_its_file_and_its_focus_copy)
{
    // The manual clock stands still during the setup, so the expiry times around this value test
    // the exact border: a message due at now or at now - 1 goes, and one due at now + 1 stays.
    const qint64 now = m_clock.nowMs();
    VelkaniStorage& files = VelkaniStorage::instance();
    // A real file is written, so that the test can later see it disappear from the disk together
    // with its message.
    const auto sealed = await(files.sealAndWrite(u"media"_s, u"w-exp.enc"_s, QByteArray("photo bytes")));
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(QFile::exists(sealed->path));

    Message expiring(u"in9001"_s, false, u"gone soon"_s, now - 5000);
    expiring.setWireId(u"w-exp"_s);
    expiring.setSenderId(m_peer.id);
    expiring.setMediaKind(MediaKind::image);
    expiring.setMediaPath(sealed->path);
    expiring.setMediaKey(sealed->keyB64);
    expiring.setExpiresAt(now);
    Message lasting(u"in9002"_s, false, u"never expires"_s, now - 4000);
    lasting.setWireId(u"w-keep"_s);
    Message later(u"in9003"_s, false, u"a moment later"_s, now - 3000);
    later.setWireId(u"w-later"_s);
    later.setExpiresAt(now + 1);
    // Each message goes both into the open chat and into the database, because the sweep has to
    // clear the two separately.
    for (const Message& m : { expiring, lasting, later }) {
        state().placement().placeMessage(chat(kPeerChat), m);
        ASSERT_TRUE(await(state().messageStore().insertMessage(kPeerChat, m)));
    }
    // Only in the database: a chat whose messages were never loaded.
    Message unloaded(u"in9004"_s, false, u"old"_s, now - 9000);
    unloaded.setExpiresAt(now - 1);
    ASSERT_TRUE(await(state().messageStore().insertMessage(kTimedChat, unloaded)));
    // The Focus copy is made from the expiring message while that still exists, and it must go
    // when its source does.
    ASSERT_TRUE(await(state().messages().addToFocus(expiring, kFocusChat, m_peer.id, kPeerChat, u"Pat"_s)));
    ASSERT_EQ(chat(kFocusChat).messages().size(), 1);

    await(state().chats()._sweepExpiredMessages());

    QStringList kept;
    for (const Message& m : chat(kPeerChat).messages())
        kept.append(m.id());
    EXPECT_EQ(kept, (QStringList { u"in9002"_s, u"in9003"_s }));
    QStringList storedIds;
    for (const Message& m : storedIn(kPeerChat))
        storedIds.append(m.id());
    EXPECT_EQ(storedIds, (QStringList { u"in9002"_s, u"in9003"_s }));
    EXPECT_TRUE(storedIn(kTimedChat).isEmpty());
    EXPECT_FALSE(QFile::exists(sealed->path));
    EXPECT_TRUE(chat(kFocusChat).messages().isEmpty());
    VELKANI_WAIT_TRUE(storedIn(kFocusChat).isEmpty());
    // Two messages were purged: the one with the file and the one found only in the database. The
    // Focus copy is not counted.
    EXPECT_EQ(logged(u"msg"_s, u"disappear_purge"), (std::vector<std::string> { R"({"n":2})" }));

    // One millisecond brings the clock to the third message's expiry, so the next sweep removes it
    // as well.
    m_clock.advance(std::chrono::milliseconds(1));
    await(state().chats()._sweepExpiredMessages());
    EXPECT_EQ(chat(kPeerChat).messages().size(), 1);
    EXPECT_EQ(chat(kPeerChat).messages()[0].id(), u"in9002"_s) << "expiresAt 0 never expires";
}

TEST_F(TimersTest, with_the_database_closed_the_sweep_still_prunes_memory)
{
    Message expiring(u"in9101"_s, false, u"gone"_s, m_clock.nowMs() - 1000);
    expiring.setExpiresAt(m_clock.nowMs());
    state().placement().placeMessage(chat(kPeerChat), expiring);
    await(state().messageStore().close());

    await(state().chats()._sweepExpiredMessages());
    EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
    // The purge is not logged here, although the message has left the chat. The log line goes with
    // the database part of the sweep.
    EXPECT_EQ(count(u"msg"_s, u"disappear_purge"), 0u);
}

TEST_F(TimersTest, setting_a_chats_timer_saves_it_notes_it_and_tells_the_peer)
{
    await(state().chats().setDisappearing(chat(kPeerChat), 3600));
    EXPECT_EQ(state().chats().disappearForId(kPeerChat), 3600);
    // The timers of all chats are saved as one object, so the timed chat's entry has to come
    // through the change unharmed.
    const Json saved = Json::parse(stored(u"velkani.disappearing"_s).value_or(QString()).toStdString());
    EXPECT_EQ(saved.dump(), (Json { { kPeerChat, 3600 }, { kTimedChat, kTimerSec } }).dump());
    const Message line = last(kPeerChat);
    EXPECT_TRUE(line.system());
    EXPECT_EQ(line.text(), u"You set disappearing messages to 1 hour"_s);
    std::vector<Json> controls = controlsFor(m_peer.id, "disappear");
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]["ctl"].dump(), R"({"op":"disappear","sec":3600})");
    EXPECT_EQ(logged(u"msg"_s, u"disappear_set"), (std::vector<std::string> { R"({"sec":3600})" }));

    await(state().chats().setDisappearing(chat(kPeerChat), 0));
    EXPECT_EQ(state().chats().disappearForId(kPeerChat), 0);
    EXPECT_EQ(last(kPeerChat).text(), u"You turned off disappearing messages"_s);
    // The earlier list is a snapshot, so it is read again to include the second control.
    controls = controlsFor(m_peer.id, "disappear");
    ASSERT_EQ(controls.size(), 2u);
    // Turning the timer off is sent to the peer as a timer of 0 seconds, in the same kind of
    // control as setting one.
    EXPECT_EQ(controls[1]["ctl"]["sec"], 0);
    EXPECT_EQ(state().groups().groupOpError(), QString());

    // A chat that reaches nobody keeps its timer and sends nothing.
    await(state().chats().setDisappearing(chat(kUnlinkedChat), 60));
    EXPECT_EQ(state().chats().disappearForId(kUnlinkedChat), 60);
    EXPECT_EQ(last(kUnlinkedChat).text(), u"You set disappearing messages to 1 minute"_s);
}

TEST_F(TimersTest, only_an_admin_changes_a_groups_timer)
{
    // With the peer as the sole admin, this account may not change the timer.
    group().setAdmins({ m_peer.id });
    const auto before = state().storeBacked().disappearing;
    const qsizetype lines = chat(kGroupChat).messages().size();
    await(state().chats().setDisappearing(chat(kGroupChat), 86400));
    EXPECT_EQ(state().groups().groupOpError(), DisappearingTimers::kAdminOnly);
    // A refusal must leave no trace but its error: the timers, the chat's lines, the controls and
    // the log are each compared with their state before the attempt.
    EXPECT_EQ(state().storeBacked().disappearing, before);
    EXPECT_EQ(chat(kGroupChat).messages().size(), lines);
    EXPECT_TRUE(controlsFor(m_peer.id, "disappear").empty());
    EXPECT_EQ(count(u"msg"_s, u"disappear_set"), 0u);

    group().setAdmins({ me() });
    await(state().chats().setDisappearing(chat(kGroupChat), 86400));
    EXPECT_EQ(state().groups().groupOpError(), QString()) << "each change clears the last refusal";
    EXPECT_EQ(state().chats().disappearForId(kGroupChat), 86400);
    EXPECT_EQ(last(kGroupChat).text(), u"You set disappearing messages to 1 day"_s);
    // Each member gets one control of its own. The group id in the envelope tells it apart from a
    // change of the one-to-one timer.
    for (const QString& member : { m_peer.id, m_other.id }) {
        const std::vector<Json> controls = controlsFor(member, "disappear");
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0]["grp"]["id"], "g1");
        EXPECT_EQ(controls[0]["ctl"]["sec"], 86400);
    }
}

TEST(DisappearingTimersRead, the_saved_timers_are_read_skipping_only_bad_entries)
{
    // Text that is missing or is not a JSON object gives no timers at all, while a bad entry
    // inside an object costs just that entry. Strings, null, zero and negative values are skipped,
    // and a fraction is cut to whole seconds: 90.7 is read as 90.
    const struct {
        const char* name;
        std::optional<QString> text;
        std::map<QString, qint64> expected;
    } rows[] = {
        { "missing", std::nullopt, {} },
        { "not JSON", u"{oops"_s, {} },
        { "not an object", u"[1,2]"_s, {} },
        { "bad entries skipped", uR"({"c1":60,"c2":"x","c3":0,"c4":-5,"c5":90.7,"c6":null,"c7":86400})"_s,
            { { u"c1"_s, 60 }, { u"c5"_s, 90 }, { u"c7"_s, 86400 } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisappearingTimers::parse(row.text), row.expected);
    }
}

TEST(DisappearLabel, a_timers_label_names_its_largest_whole_unit)
{
    // A unit is used when it divides the time without a rest, trying larger ones first. So 5400 is
    // not a whole number of hours and becomes 90 minutes, 90 is not a whole number of minutes and
    // stays 90 seconds, and 90000 is 25 hours and not a day and a bit. Zero and negative times
    // read "Off", and a count of one takes the singular.
    const std::pair<qint64, const char*> rows[] = { { -5, "Off" }, { 0, "Off" }, { 1, "1 second" },
        { 59, "59 seconds" }, { 60, "1 minute" }, { 90, "90 seconds" }, { 120, "2 minutes" }, { 3599, "3599 seconds" },
        { 3600, "1 hour" }, { 5400, "90 minutes" }, { 7200, "2 hours" }, { 86399, "86399 seconds" }, { 86400, "1 day" },
        { 90000, "25 hours" }, { 172800, "2 days" } };
    for (const auto& [seconds, label] : rows)
        EXPECT_EQ(ChatsFamily::disappearLabel(seconds), QString::fromUtf8(label)) << seconds;
}

} // namespace
} // namespace velkani::test
