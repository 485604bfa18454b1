// The duress switch: recording and recognising tap patterns, the secret's
// refusals, the decoy session on store B and the quiet alert through the
// local relay (the lane's replies held or given).

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/account_slots.h"
#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/message_store.h"
#include "app/data/pin_limiter.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/own_account/duress_switch.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Steps are compared by their text, surface/column,row*taps, so five taps on column 1, row 2 of
// home0 read "home0/1,2*5" in a failure message.
QStringList textsOf(const QList<DuressStep>& steps)
{
    QStringList out;
    for (const DuressStep& step : steps)
        out.append(step.text());
    return out;
}

// ---- the taps themselves -----------------------------------------------------

TEST(DuressTaps, recording_adds_to_one_spot_and_keeps_six_spots)
{
    DuressTaps taps;
    // Repeats on one spot raise that step's count and take up a single one of the six places.
    for (int i = 0; i < 5; ++i)
        taps.record(u"home0"_s, 1, 2);
    EXPECT_EQ(textsOf(taps.steps()), QStringList { u"home0/1,2*5"_s });
    // Four new spots on row 6 bring the total to five, and the first tap on the other surface
    // makes six.
    for (int col = 0; col < 4; ++col)
        taps.record(u"home0"_s, col, 6);
    taps.record(u"push"_s, 0, 6);
    taps.record(u"push"_s, 1, 6); // the seventh spot
    EXPECT_EQ(taps.steps().size(), 6);
    EXPECT_EQ(taps.steps().last().text(), u"push/0,6*1"_s);
    // 5 + 4 + 1 = 10: the tap on the seventh spot is dropped whole and does not enter the count
    // either.
    EXPECT_EQ(taps.taps(), 10);
}

// One touch of a table row; atMs is an offset from the start time that the loop adds.
struct Tap {
    int col;
    int row;
    qint64 atMs;
};

// The touches go into an empty window in order, and steps is what the window must hold after the
// last one.
struct SlideCase {
    const char* name;
    std::vector<Tap> taps;
    QStringList steps;
};

TEST(DuressTaps, the_window_joins_quick_repeats_restarts_after_a_pause_and_slides)
{
    // Both limits are inclusive: 2500 ms still joins a repeat and 6000 ms still keeps the window.
    // The pause is measured from the previous tap, not from the first: 7001 - 1000 = 6001 ms is
    // too long, and then the earlier steps all go. In the last row eight steps are made and the
    // two oldest fall out.
    const std::vector<SlideCase> cases {
        { "same cell within 2.5 s", { { 0, 0, 0 }, { 0, 0, 2500 } }, { u"home0/0,0*2"_s } },
        { "same cell 2.6 s apart", { { 0, 0, 0 }, { 0, 0, 2600 } }, { u"home0/0,0*1"_s, u"home0/0,0*1"_s } },
        { "a pause of 6 s keeps the window", { { 0, 0, 0 }, { 1, 1, 6000 } }, { u"home0/0,0*1"_s, u"home0/1,1*1"_s } },
        { "a pause over 6 s restarts it", { { 0, 0, 0 }, { 1, 1, 1000 }, { 2, 2, 7001 } }, { u"home0/2,2*1"_s } },
        { "the last six steps stay",
            { { 0, 0, 0 }, { 1, 0, 100 }, { 2, 0, 200 }, { 3, 0, 300 }, { 0, 1, 400 }, { 1, 1, 500 }, { 2, 1, 600 },
                { 3, 1, 700 } },
            { u"home0/2,0*1"_s, u"home0/3,0*1"_s, u"home0/0,1*1"_s, u"home0/1,1*1"_s, u"home0/2,1*1"_s,
                u"home0/3,1*1"_s } },
    };
    for (const SlideCase& c : cases) {
        // A new window for each row, so that no step of the previous row can slide into it.
        DuressTaps window;
        for (const Tap& tap : c.taps)
            window.slide(u"home0"_s, tap.col, tap.row, 1'000'000 + tap.atMs);
        EXPECT_EQ(textsOf(window.steps()), c.steps) << c.name;
    }
}

// ---- through the state ---------------------------------------------------------

class DuressStateTest : public RelayStateTest {
protected:
    // The pattern and secret tests work on an account whose real store is open, so it is opened
    // once the base fixture has set up its state.
    void SetUp() override
    {
        RelayStateTest::SetUp();
        openStore();
    }

    DuressSwitch& duress() { return state().ownAccount().duressSwitch(); }

    // The 300 ms between touches lie well within the 2.5 s that join repeats, so { 0, 0 }, { 0, 0
    // } becomes one step of two taps. The wait at the end lets the checks started by the touches
    // finish; without it a test that expects no switch could pass before the check had run.
    void tapAll(const std::vector<std::pair<int, int>>& cells)
    {
        for (const auto& [col, row] : cells) {
            state().ownAccount().duressTouch(col, row);
            advance(std::chrono::milliseconds(300));
        }
        VELKANI_WAIT_TRUE(duress().checksIdle());
    }
};

// lockScreen puts the state behind the app lock before the taps, and switches says whether the
// decoy must come up.
struct PatternCase {
    const char* name;
    QString secret;
    bool lockScreen;
    std::vector<std::pair<int, int>> taps;
    bool switches;
};

TEST_F(DuressStateTest, pattern_checks_need_three_taps_and_the_surface_they_were_made_on)
{
    // The first row's two taps spell its secret exactly and still don't switch, since a check
    // needs three taps. The second row has only two steps but three taps, so it is taps that
    // count. The last two rows use the same secret and cells and differ only in the surface being
    // touched.
    const std::vector<PatternCase> cases {
        { "two taps never check", u"seq:home0/0,0*1|home0/1,1*1"_s, false, { { 0, 0 }, { 1, 1 } }, false },
        { "the third tap checks", u"seq:home0/0,0*2|home0/1,1*1"_s, false, { { 0, 0 }, { 0, 0 }, { 1, 1 } }, true },
        { "a lock-screen pattern on the chats tab", u"seq:lock/0,0*2|lock/1,1*1"_s, false,
            { { 0, 0 }, { 0, 0 }, { 1, 1 } }, false },
        { "a lock-screen pattern on the lock screen", u"seq:lock/0,0*2|lock/1,1*1"_s, true,
            { { 0, 0 }, { 0, 0 }, { 1, 1 } }, true },
    };
    for (const PatternCase& c : cases) {
        // A row that switches leaves the state in the decoy, so each row starts again with the
        // real store open.
        restart();
        openStore();
        ASSERT_EQ(await(state().ownAccount().setDuressSecret(c.secret)), std::nullopt) << c.name;
        state().update([&](AppStateValues& v) {
            v.appLock = c.lockScreen;
            v.locked = c.lockScreen;
        });
        advance(std::chrono::seconds(10)); // a fresh window
        tapAll(c.taps);
        // A switch is waited for because it may complete after the check itself. The opposite
        // needs no wait, as tapAll() returns only when the checks are idle.
        if (c.switches)
            VELKANI_WAIT_TRUE(state().values().duressActive) << c.name;
        else
            EXPECT_FALSE(state().values().duressActive) << c.name;
    }
}

TEST_F(DuressStateTest, a_recorded_pattern_is_stored_as_the_independent_check_of_its_text)
{
    state().ownAccount().duressStartRecording();
    // While recording is on, the same duressTouch() adds to the recording. The two taps on column
    // 3, row 6 share a spot, which gives four taps on three spots.
    for (const auto& [col, row] : std::vector<std::pair<int, int>> { { 3, 6 }, { 3, 6 }, { 0, 2 }, { 2, 4 } })
        state().ownAccount().duressTouch(col, row);
    state().ownAccount().duressStopRecording();
    EXPECT_FALSE(state().values().duressRecording);
    EXPECT_EQ(state().values().duressRecordedTaps, 4);
    EXPECT_EQ(state().values().duressRecordedSpots, 3);

    const QString secret = Duress::patternSecret(duress().recorded());
    ASSERT_EQ(await(state().ownAccount().setDuressSecret(secret)), std::nullopt);
    Json steps = Json::array();
    for (const DuressStep& step : duress().recorded())
        steps.push_back(Json::array({ step.surface.toStdString(), step.col, step.row, step.taps }));
    // The oracle gets the raw steps, not the secret's text, and must arrive at both the text and
    // the salted check by itself. The salt is read after the secret has been set, so it is the one
    // the stored check was made with.
    const OracleRun oracle = runPythonOracle(u"tests/state/oracle/duress_check_oracle.py"_s,
        Json { { "salt", stored(u"velkani.duress_salt"_s).value_or(QString()).toStdString() }, { "steps", steps } });
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(secret.toStdString(), oracle.output["secret"].get<std::string>());
    EXPECT_EQ(
        stored(u"velkani.duress_check"_s).value_or(QString()).toStdString(), oracle.output["check"].get<std::string>());

    // A first recording is set aside before the reset, so that the reset is seen to drop that one
    // as well as the current steps.
    duress().keepFirstRecording();
    state().ownAccount().duressResetRecording();
    EXPECT_TRUE(duress().recorded().isEmpty());
    EXPECT_FALSE(duress().firstRecording().has_value());
}

TEST_F(DuressStateTest, the_secret_is_refused_as_worded_and_kept_out_of_the_decoy)
{
    const QString pin = u"135790"_s;
    // The app PIN record goes straight into storage, so the refusal of the same digits below rests
    // on this record alone.
    put(u"velkani.app_pin"_s, await(AppPin::makeRecord(pin, AppPin::kMinIterations)));
    QStringList words = m_phrase.split(u' ');
    // Capitals, tripled spaces and blanks at both ends: the phrase must be recognised however it
    // is typed.
    const QString shouted = u"  "_s + words.join(u"   "_s).toUpper() + u" "_s;
    // 129 characters are refused with the same sentence as three. The accepted secret stands last,
    // so the check read after the loop belongs to it.
    const std::vector<std::pair<QString, std::optional<QString>>> cases {
        { u"abc"_s, u"Use at least 4 characters."_s },
        { QString(129, u'x'), u"Use at least 4 characters."_s },
        { shouted, u"That is your recovery phrase. Choose something else."_s },
        { pin, u"Choose something else."_s },
        { u"  blue harbour  "_s, std::nullopt },
    };
    for (const auto& [secret, sentence] : cases)
        EXPECT_EQ(await(state().ownAccount().setDuressSecret(secret)), sentence) << secret.toStdString();
    const std::optional<QString> check = stored(u"velkani.duress_check"_s);
    const QString salt = stored(u"velkani.duress_salt"_s).value_or(QString());
    // The check was made from the secret without its outer blanks; the inner one stays.
    EXPECT_EQ(check, await(Duress::check(salt, u"blue harbour"_s)));

    // Inside the decoy the call reports success like an accepted change, yet the stored check must
    // remain that of "blue harbour".
    state().update([](AppStateValues& v) { v.duressActive = true; });
    EXPECT_EQ(await(state().ownAccount().setDuressSecret(u"another one"_s)), std::nullopt);
    EXPECT_EQ(stored(u"velkani.duress_check"_s), check);
}

TEST_F(DuressStateTest, a_chat_made_visible_again_moves_to_the_end_of_the_mirrored_list)
{
    // The repeated c1 ends as one entry rather than two, and switching c2 off takes it out,
    // leaving c1 and c3 in that order. The stored list keeps an order, one id per line, while the
    // message store holds the same ids as a set.
    for (const auto& [id, on] : std::vector<std::pair<QString, bool>> {
             { u"c1"_s, true }, { u"c2"_s, true }, { u"c1"_s, true }, { u"c3"_s, true }, { u"c2"_s, false } })
        await(state().ownAccount().setDuressVisible(id, on));
    EXPECT_EQ(stored(u"velkani.duress_visible"_s), u"c1\nc3"_s);
    EXPECT_EQ(state().messageStore().decoyVisible(), (QSet<QString> { u"c1"_s, u"c3"_s }));
}

TEST_F(DuressStateTest, a_store_b_that_cannot_open_leaves_the_account_locked_and_no_decoy)
{
    // The file at store B's path is filled with 4096 bytes that are no database and closed, so the
    // bytes are on disk before the decoy tries to open it.
    QFile damaged(MessageStore::storeBPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    state().update([](AppStateValues& v) { v.locked = true; });
    EXPECT_FALSE(await(state().ownAccount()._unlockDecoy()));
    EXPECT_FALSE(state().values().duressActive);
    EXPECT_TRUE(state().values().locked);
    EXPECT_FALSE(state().messageStore().decoyActive());
    // SetUp() had opened the real store, so a failed switch must close it too: neither account may
    // be readable behind the lock.
    EXPECT_FALSE(state().messageStore().isOpen());
}

// ---- the decoy and the alert over the local relay ----------------------------

class DuressRoadTest : public SendRoadTest {
protected:
    // The single message placed in the mirrored peer chat; anything else that shows up in the
    // decoy has leaked from the real account.
    static inline const QString kVisibleText = u"shown under duress"_s;

    void SetUp() override
    {
        SendRoadTest::SetUp();
        // Both contacts are put in the real store first, since the alert's contact and the visible
        // chats set below refer to them by id.
        for (const QString& id : { kPeerChat, kTimedChat })
            ASSERT_TRUE(await(state().messageStore().upsertContact(chat(id).contact())));
        await(state().ownAccount().setDuressContact(kTimedChat));
        // The alert's chat is mirrored, so only the alert's own road keeps it out of store B.
        await(state().ownAccount().setDuressVisible(kTimedChat, true));
        await(state().ownAccount().setDuressVisible(kPeerChat, true));
        placeMine(kPeerChat, kVisibleText);
    }

    // Runs the task while the manual clock moves on in 40 ms steps, each
    // after `turn` of real time for the sockets and workers (long enough on
    // a loaded machine that the alert's limit is never what cuts a sound
    // send short); fails past `limit` of clock time.
    void withClock(QCoro::Task<> task, std::chrono::milliseconds turn = std::chrono::milliseconds(250),
        std::chrono::milliseconds limit = std::chrono::seconds(8))
    {
        // The flag and the error are shared with the coroutine, so both stay valid if this
        // function returns at the limit while the task is still running.
        auto finished = std::make_shared<bool>(false);
        auto error = std::make_shared<std::exception_ptr>();
        // The lambda captures nothing and takes what it needs as parameters: those are copied into
        // the coroutine's frame, whereas captures would live only as long as the lambda object.
        auto guarded = [](QCoro::Task<> t, std::shared_ptr<bool> done,
                           std::shared_ptr<std::exception_ptr> err) -> QCoro::Task<> {
            // An exception is kept and the task still counts as finished, so the loop ends at once
            // and the error is thrown again in the test's own frame.
            try {
                co_await std::move(t);
            } catch (...) {
                *err = std::current_exception();
            }
            *done = true;
        };
        auto running = guarded(std::move(task), finished, error);
        // With the defaults this allows 8000 / 40 = 200 steps, or about 50 s of real time if the
        // task never finishes.
        const qint64 until = m_clock.nowMs() + limit.count();
        while (!*finished && m_clock.nowMs() < until) {
            waitUntil([&] { return *finished; }, turn);
            // The clock stands still once the task is done, so the times the tests measure around
            // withClock() don't include a needless step.
            if (!*finished)
                m_clock.advance(std::chrono::milliseconds(40));
        }
        ASSERT_TRUE(*finished) << "still running after the clock limit";
        if (*error)
            std::rethrow_exception(*error);
    }

    // The real chat's messages, the real store opened again when the
    // session went down.
    QList<Message> realMessages(const QString& id)
    {
        // Closing comes first, so that the decoy flag changes only while no store is open; then
        // the real store is opened with the key derived from the phrase. Afterwards the state's
        // store stays on the real side, so a test has to look at the decoy's content before
        // calling this.
        MessageStore& store = state().messageStore();
        if (store.decoyActive() || !store.isOpen()) {
            await(store.close());
            store.setDecoyActive(false);
            await(store.open(VelkaniIdentity::deriveDbKey(m_phrase)));
        }
        return await(store.loadAllMessages(id));
    }

    QList<Message> storeBMessages(const QString& id)
    {
        // A separate store object reads B's file, leaving the state's own store as it is. Its key
        // is one kept in storage, not one derived from the phrase.
        MessageStore store;
        await(store.openAt(MessageStore::storeBPath(), stored(u"velkani.store_b_key"_s).value_or(QString())));
        return await(store.loadAllMessages(id));
    }

    static QStringList textsIn(const QList<Message>& messages)
    {
        QStringList out;
        for (const Message& message : messages)
            out.append(message.text());
        return out;
    }
};

TEST_F(DuressRoadTest, the_alert_goes_sealed_once_unlogged_and_is_filed_as_sent_in_the_real_chat_only)
{
    // The size of the log is the measure: the alert may add no event at all. The log must also not
    // stay suspended afterwards, or later events would be lost.
    const size_t logged = EventLog::instance().events().size();
    const qint64 started = m_clock.nowMs();
    withClock(state().ownAccount()._sendDuressAlert());
    EXPECT_EQ(EventLog::instance().events().size(), logged);
    EXPECT_FALSE(EventLog::instance().suspended());

    const std::vector<Json> sealed = textsFor(m_other.id);
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(sealed[0]["text"], DuressAlert::kText.toStdString());
    EXPECT_EQ(sealed[0]["h"], kHandle.toStdString());
    EXPECT_TRUE(qstr(sealed[0]["mid"].get<std::string>()).startsWith(u"wq"_s));
    EXPECT_EQ(relayItems(m_other.id).size(), 1u);
    // Both times come from the manual clock, so a slow machine does not count against the limit.
    EXPECT_LE(m_clock.nowMs() - started, DuressAlert::kLimit.count());

    const QList<Message> real = realMessages(kTimedChat);
    ASSERT_EQ(real.size(), 1);
    EXPECT_TRUE(real[0].mine());
    EXPECT_EQ(real[0].text(), DuressAlert::kText);
    EXPECT_EQ(real[0].status(), MessageStatus::sent);
    // The message has two ids: a local one starting with "mq" and the wire id starting with "wq",
    // which must be the one inside the sealed text.
    EXPECT_TRUE(real[0].id().startsWith(u"mq"_s));
    EXPECT_EQ(real[0].wireId(), qstr(sealed[0]["mid"].get<std::string>()));
    EXPECT_TRUE(storeBMessages(kTimedChat).isEmpty());
}

TEST_F(DuressRoadTest, with_lane_replies_held_the_decoy_opens_after_the_limit_with_nothing_stored)
{
    // A session with the peer first, so the held reply is all the alert waits for.
    state().send().sendMessage(chat(kTimedChat), u"hi"_s);
    VELKANI_WAIT_TRUE(last(kTimedChat).status() == MessageStatus::sent);
    // From here on the relay leaves lane sends unanswered, so the alert can end only by its time
    // limit.
    relay().live->answerLaneSends = false;
    const qint64 started = m_clock.nowMs();
    bool opened = false;
    // withClock() takes a task without a value, so the result leaves through a reference to
    // `opened`.
    withClock(
        [](AppState& s, bool& out) -> QCoro::Task<> { out = co_await s.ownAccount()._unlockDecoy(); }(state(), opened),
        std::chrono::milliseconds(60));
    EXPECT_TRUE(opened);
    // The decoy waits for the alert, but no longer than its limit: it opens even though no reply
    // came.
    EXPECT_GE(m_clock.nowMs() - started, DuressAlert::kLimit.count());
    EXPECT_TRUE(state().values().duressActive);
    EXPECT_FALSE(state().values().locked);
    // The decoy's store is looked at first, because realMessages() on the next line switches to
    // the real one. There just the earlier "hi" remains, so an alert without a reply is not filed
    // as a message.
    EXPECT_FALSE(textsIn(await(state().messageStore().loadAllMessages(kTimedChat))).contains(DuressAlert::kText));
    EXPECT_EQ(textsIn(realMessages(kTimedChat)), QStringList { u"hi"_s });
}

TEST_F(DuressRoadTest, a_duress_pin_opens_the_slots_store_b_and_no_relay_connection)
{
    const QString duressPin = u"246813"_s;
    // The duress secret is set before the app PIN and differs from it, as a secret equal to the
    // PIN is refused.
    ASSERT_EQ(await(state().ownAccount().setDuressSecret(duressPin)), std::nullopt);
    ASSERT_EQ(await(state().account().setAppPin(u"135790"_s)), std::nullopt);
    await(state().ownAccount().setAppLockEnabled(true));
    // The count expected after lockNow() is worked out beforehand. The same number is checked
    // again at the end, where one more line would mean the alert's own locking had been logged.
    const size_t lockedLines = count(u"security"_s, u"locked") + 1;
    state().chats().lockNow();
    VELKANI_WAIT_EQ(count(u"security"_s, u"locked"), lockedLines);
    ASSERT_FALSE(state().messageStore().isOpen());
    // Counted before the duress PIN is entered, so the comparison further down covers the alert as
    // well as the later attempt to connect.
    const size_t opens = liveOpens();
    // A wrong PIN first, to bring the failure count to 1: the duress PIN must then reset it to 0,
    // just as a right PIN would.
    EXPECT_FALSE(await(state().ownAccount().tryUnlockWithPin(u"000111"_s)));
    ASSERT_EQ(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).n(), 1);
    bool opened = false;
    withClock([](AppState& s, QString pin, bool& out) -> QCoro::Task<> {
        out = co_await s.ownAccount().tryUnlockWithPin(pin);
    }(state(), duressPin, opened));
    EXPECT_TRUE(opened);
    ASSERT_TRUE(state().values().duressActive);
    EXPECT_EQ(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).n(), 0);
    EXPECT_FALSE(state().values().locked);
    const auto& path = state().messageStore().path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).fileName(), MessageStore::storeBFileName(AccountSlots::current()));
    EXPECT_EQ(textsIn(await(state().messageStore().loadAllMessages(kPeerChat))), QStringList { kVisibleText });
    // The conversations held in memory are checked besides the store, since real messages loaded
    // before the lock could otherwise still be on show.
    for (Conversation& conversation : state().conversations()) {
        for (const Message& message : conversation.messages())
            EXPECT_EQ(message.text(), kVisibleText);
    }

    // Connecting is asked for outright and must come to nothing: no channel object and no further
    // live connection at the relay.
    await(state().relay().connectChannel());
    settle();
    EXPECT_EQ(state().relay().channel(), nullptr);
    EXPECT_EQ(liveOpens(), opens);

    // The alert brought the real session up from the lock and down again unlogged.
    EXPECT_EQ(count(u"security"_s, u"locked"), lockedLines);
    EXPECT_EQ(relayItems(m_other.id).size(), 1u);
    EXPECT_EQ(textsIn(realMessages(kTimedChat)), QStringList { DuressAlert::kText });
}

// appLock turns the lock on before the decoy is entered, and lockedAfter says whether the way back
// must end at the lock screen.
struct BackCase {
    const char* name;
    bool appLock;
    bool lockedAfter;
};

TEST_F(DuressRoadTest, the_pattern_inside_the_decoy_leads_back_to_the_real_account)
{
    const QString pattern = u"seq:home0/1,1*2|home0/2,5*1"_s;
    ASSERT_EQ(await(state().ownAccount().setDuressSecret(pattern)), std::nullopt);
    // The locked case runs first and leaves the account locked, so the second also shows that the
    // decoy can be entered from there once the app lock is off.
    for (const BackCase& c : { BackCase { "behind the lock", true, true }, BackCase { "at once", false, false } }) {
        if (c.appLock) {
            ASSERT_EQ(await(state().account().setAppPin(u"135790"_s)), std::nullopt);
        }
        await(state().ownAccount().setAppLockEnabled(c.appLock));
        withClock(state().ownAccount().switchDuress());
        ASSERT_TRUE(state().values().duressActive) << c.name;
        // Ten seconds exceed the 6 s pause that restarts the window, so only the three touches
        // below can make up the pattern.
        advance(std::chrono::seconds(10));
        for (const auto& [col, row] : std::vector<std::pair<int, int>> { { 1, 1 }, { 1, 1 }, { 2, 5 } })
            state().ownAccount().duressTouch(col, row);
        // The wait itself runs under withClock(), so that the manual clock moves on while the
        // check and the switch back are under way.
        withClock([](DuressSwitch& duress) -> QCoro::Task<> {
            while (!duress.checksIdle())
                co_await delayFor(std::chrono::milliseconds(40));
        }(state().ownAccount().duressSwitch()));
        EXPECT_FALSE(state().values().duressActive) << c.name;
        EXPECT_FALSE(state().messageStore().decoyActive()) << c.name;
        // With the app lock on, the way back stops at the lock with the store closed; without it,
        // the store is open again at once.
        EXPECT_EQ(state().values().locked, c.lockedAfter) << c.name;
        EXPECT_EQ(state().messageStore().isOpen(), !c.lockedAfter) << c.name;
    }
}

} // namespace
} // namespace velkani::test
