// What the home shell and the chat list read and change of a state loaded
// from its stored settings (secure store in memory, no database, no relay):
// presence as the user's sharing lets it show, the swipe actions, notices
// and nudges, locking now, the shell's marks and requests, circles and the
// invite link without an account.
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/groups/groups_family.h"
#include "tests/state/load_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Checks how settings are read at a start, changed through the state's families and found again at
// the next start. A test puts raw values into the secure store, calls loaded() for a state that
// reads them, acts on it, then looks at the stored values, the log and the notification count.
// Saves may finish after the call that began them, so stored values are mostly waited for. m_clock
// is moved by hand, which lets limits be tested to the millisecond, and a second loaded() plays
// the part of a restart.
constexpr qint64 kDayMs = 86'400'000;

class HomeSettingsTest : public LoadTest {
protected:
    // Loads a fresh state and counts its notifications from then on.
    AppState& loaded()
    {
        // The count is reset and connected after load(), so notifications sent while loading are
        // left out. A test that loads twice starts again from zero the second time.
        AppState& s = load();
        m_notified = 0;
        QObject::connect(&s, &AppState::changed, [this] { ++m_notified; });
        return s;
    }
    // Valid after loaded() has been called, since it dereferences the state that the load leaves
    // in m_state.
    AppState& state() { return *m_state; }
    qint64 now() const { return m_clock.nowMs(); }
    static void settle() { drainEvents(); }

    ManualClock m_clock;
    int m_notified = 0;
};

TEST_F(HomeSettingsTest, presence_shows_only_what_the_users_sharing_allows_and_a_stale_online_reads_offline)
{
    const QString kPeer = u"a1b2c3d4e5f6"_s;
    // The contact's own "pres" controls, oldest first; "seen" stands for the
    // contact's last-seen time, "now" for the moment the case starts.
    struct Pres {
        bool on;
        bool atSeen;
        bool lastSeen;
    };
    struct Case {
        const char* name;
        QString presShare;
        QString lastSeenShare;
        bool request;
        std::vector<Pres> said;
        qint64 ageMs;
        std::optional<PresenceInfo> expected;
    };
    const qint64 seen = 1'700'000'000'000;
    // Online holds up to and including 100000 ms and reads offline at 100001. A stale contact then
    // shows the older "seen" time from its offline control, not the time of the online one. The
    // user's own sharing cuts both ways: hiding online removes the whole entry, while hiding last
    // seen keeps the entry without its time.
    const auto cases = std::vector<Case> {
        { "fresh online", u"1"_s, u"1"_s, false, { { false, true, true }, { true, false, true } }, 100'000,
            PresenceInfo { true, seen } },
        { "stale online keeps its last seen", u"1"_s, u"1"_s, false, { { false, true, true }, { true, false, true } },
            100'001, PresenceInfo { false, seen } },
        { "stale online without last seen", u"1"_s, u"1"_s, false, { { true, false, false } }, 200'000,
            PresenceInfo { false, std::nullopt } },
        { "offline is kept", u"1"_s, u"1"_s, false, { { false, true, true } }, 500'000, PresenceInfo { false, seen } },
        { "online hidden from them", u"0"_s, u"1"_s, false, { { true, false, true } }, 0, std::nullopt },
        { "last seen hidden from them", u"1"_s, u"0"_s, false, { { false, true, true } }, 0,
            PresenceInfo { false, {} } },
        { "a request shows nothing", u"1"_s, u"1"_s, true, { { true, false, true } }, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(u"velkani.pres_share"_s, c.presShare);
        put(u"velkani.ls_share"_s, c.lastSeenShare);
        put(u"velkani.requests"_s, c.request ? u"[\"%1\"]"_s.arg(kPeer) : u"[]"_s);
        AppState& s = loaded();
        for (const Pres& p : c.said) {
            // Controls are applied in the order listed, and the clock does not move between them,
            // so ageMs below is counted from the last one.
            s.contacts()._onPresCtl(
                kPeer, Json { { "on", p.on }, { "at", p.atSeen ? seen : now() }, { "ls", p.lastSeen } }, std::nullopt);
        }
        m_clock.advance(std::chrono::milliseconds(c.ageMs));
        EXPECT_EQ(s.contacts().presenceFor(kPeer), c.expected);
    }
    // The state of the last case is still loaded here; an account it has heard nothing about gives
    // none, as does a missing id.
    AppState& s = state();
    EXPECT_EQ(s.contacts().presenceFor(std::nullopt), std::nullopt);
    EXPECT_EQ(s.contacts().presenceFor(u"unknown"_s), std::nullopt);
}

TEST_F(HomeSettingsTest, presence_hidden_from_one_account_comes_back_at_start_and_shares_nothing_with_it)
{
    const QString kHidden = u"a1b2c3d4e5f6"_s;
    const QString kLastSeenOnly = u"f6e5d4c3b2a1"_s;
    const QString kOther = u"0a0b0c0d0e0f"_s;
    // Value 1 hides both online and last seen, and value 2 hides last seen alone. The "bad" entry
    // has a text where a number belongs and must not spoil the reading of the other two.
    put(u"velkani.pres_policy"_s, u"{\"%1\":1,\"%2\":2,\"bad\":\"x\"}"_s.arg(kHidden, kLastSeenOnly));
    AppState& s = loaded();
    // The earlier builds' map reads as rules never changed.
    EXPECT_EQ(s.contacts().presencePolicy().policyTime(), 0);
    EXPECT_TRUE(s.contacts().presenceHidden(kHidden));
    EXPECT_FALSE(s.contacts().sharesOnlineWith(kHidden));
    EXPECT_FALSE(s.contacts().sharesLastSeenWith(kHidden));
    EXPECT_FALSE(s.contacts().presenceHidden(kLastSeenOnly));
    EXPECT_TRUE(s.contacts().sharesOnlineWith(kLastSeenOnly));
    EXPECT_FALSE(s.contacts().sharesLastSeenWith(kLastSeenOnly));
    EXPECT_TRUE(s.contacts().sharesOnlineWith(kOther));
    EXPECT_TRUE(s.contacts().sharesLastSeenWith(kOther));

    // Shown again to the first, hidden from the other: what the next start reads.
    s.contacts().setPresenceHidden(kHidden, false);
    s.contacts().setPresenceHidden(kOther, true);
    // kOther belongs to the later of the two changes, so finding it in the stored text means that
    // the save with both has arrived.
    VELKANI_WAIT_TRUE(stored(u"velkani.pres_policy"_s).value_or(QString()).contains(kOther));
    // Saved in today's form, with the time of the change.
    EXPECT_EQ(PresenceRules::decodePolicy(stored(u"velkani.pres_policy"_s)).second, now());
    AppState& again = loaded();
    EXPECT_TRUE(again.contacts().sharesOnlineWith(kHidden));
    EXPECT_FALSE(again.contacts().sharesOnlineWith(kOther));
    // This rule was not touched above, so it shows that rewriting the policy keeps the entries it
    // does not change.
    EXPECT_FALSE(again.contacts().sharesLastSeenWith(kLastSeenOnly));
}

TEST_F(HomeSettingsTest, a_shown_presence_row_records_the_clock_and_none_records_nothing)
{
    AppState& s = loaded();
    s.contacts().presenceRowShown(u"p1"_s);
    const qint64 first = now();
    m_clock.advance(std::chrono::seconds(5));
    // Called five seconds after p1 was shown: a row without an account must leave p1's recorded
    // time where it was.
    s.contacts().presenceRowShown(std::nullopt);
    EXPECT_EQ(s.contacts().presence().shownAt(u"p1"_s), first);
    s.contacts().presenceRowShown(u"p1"_s);
    EXPECT_EQ(s.contacts().presence().shownAt(u"p1"_s), now());
    EXPECT_EQ(s.contacts().presence().shownAt(u"p2"_s), std::nullopt);
}

TEST_F(HomeSettingsTest, the_swipe_actions_are_saved_logged_and_notified_only_when_they_change)
{
    struct Case {
        bool archive;
        bool remove;
        std::optional<QString> stored;
    };
    // Both actions are on by default, so the first case changes nothing and its stored value is
    // not checked. The following cases each differ from the one before, which gives four log
    // entries and four notifications over the five.
    const auto cases = std::vector<Case> {
        { true, true, std::nullopt },
        { false, true, u"delete"_s },
        { true, false, u"archive"_s },
        { false, false, u""_s },
        { true, true, u"archive,delete"_s },
    };
    AppState& s = loaded();
    size_t logs = 0;
    int notified = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(u"unchanged"_s).toStdString());
        // Worked out before the setter runs, because afterwards the current value equals the
        // case's and a change could not be told.
        const bool changes = s.chats().chatSwipe() != ChatSwipe { c.archive, c.remove };
        s.chats().setChatSwipe(c.archive, c.remove);
        settle();
        EXPECT_EQ(s.chats().chatSwipe(), (ChatSwipe { c.archive, c.remove }));
        if (c.stored)
            VELKANI_WAIT_EQ(stored(u"velkani.chat_swipe"_s), c.stored);
        logs += changes ? 1 : 0;
        notified += changes ? 1 : 0;
        EXPECT_EQ(count(u"ui"_s, u"chat_swipe"), logs);
        EXPECT_EQ(m_notified, notified);
    }
    // Both actions are on after the last case, so this is one more change, and its value is what
    // the next load must find.
    s.chats().setChatSwipe(false, true);
    settle();
    EXPECT_EQ(logged(u"ui"_s, u"chat_swipe").back(), R"({"archive":false,"delete":true})");
    EXPECT_EQ(loaded().chats().chatSwipe(), (ChatSwipe { false, true }));
}

TEST_F(HomeSettingsTest, the_phrase_nudge_shows_a_day_after_the_phrase_became_pending_unless_turned_off)
{
    struct Case {
        const char* name;
        bool onboarded;
        std::optional<qint64> pendingAgoMs;
        bool nudgeOff;
        bool shows;
    };
    // The limit is strict: a phrase pending for exactly kDayMs does not show the nudge yet, and
    // one millisecond more does. The other cases keep that longer wait and fail on another
    // condition.
    const auto cases = std::vector<Case> {
        { "a day and a moment", true, kDayMs + 1, false, true },
        { "exactly a day", true, kDayMs, false, false },
        { "not onboarded", false, kDayMs + 1, false, false },
        { "no pending phrase", true, std::nullopt, false, false },
        { "turned off", true, kDayMs + 1, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases leave out keys instead of writing a zero, so values from the case before must be
        // cleared away.
        m_backend.entries().clear();
        if (c.onboarded)
            put(u"velkani.onboarded"_s, u"1"_s);
        if (c.pendingAgoMs)
            put(u"velkani.phrase_pending"_s, QString::number(now() - *c.pendingAgoMs));
        if (c.nudgeOff)
            put(u"velkani.phrase_nudge_off"_s, u"1"_s);
        EXPECT_EQ(loaded().chats().showPhraseNudge(), c.shows);
    }
}

TEST_F(HomeSettingsTest, the_restore_notice_is_dismissed_saved_logged_and_notified_once)
{
    put(u"velkani.post_restore_notice"_s, u"1"_s);
    AppState& s = loaded();
    ASSERT_TRUE(s.chats().postRestoreNotice());
    await(s.chats().dismissPostRestoreNotice());
    EXPECT_FALSE(s.chats().postRestoreNotice());
    VELKANI_WAIT_EQ(stored(u"velkani.post_restore_notice"_s), u"0"_s);
    EXPECT_EQ(count(u"ui"_s, u"restore_notice_dismissed"), 1u);
    EXPECT_EQ(m_notified, 1);
    EXPECT_FALSE(loaded().chats().postRestoreNotice());
}

TEST_F(HomeSettingsTest, lock_now_locks_only_an_onboarded_app_with_the_lock_on)
{
    struct Case {
        bool appLock;
        bool onboarded;
        bool locks;
    };
    for (const Case& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } }) {
        SCOPED_TRACE(testing::Message() << "lock " << c.appLock << " onboarded " << c.onboarded);
        m_backend.entries().clear();
        put(u"velkani.app_lock"_s, c.appLock ? u"1"_s : u"0"_s);
        put(u"velkani.onboarded"_s, c.onboarded ? u"1"_s : u"0"_s);
        AppState& s = loaded();
        // Unlocked, as after the lock screen.
        s.update([](AppStateValues& v) { v.locked = false; });
        // Unlocking through update() may itself notify, so the count starts again right before
        // lockNow().
        m_notified = 0;
        // The log runs on over the cases, so each one compares with the number it started from.
        const size_t logs = count(u"security"_s, u"lock_now");
        s.chats().lockNow();
        settle();
        EXPECT_EQ(s.locked(), c.locks);
        // When nothing is locked the key stays absent, which the cleared store at the top of the
        // loop makes sure of.
        VELKANI_WAIT_EQ(stored(u"velkani.locked"_s), c.locks ? std::optional<QString>(u"1"_s) : std::nullopt);
        EXPECT_EQ(count(u"security"_s, u"lock_now"), logs + (c.locks ? 1 : 0));
        // Once for the lock, once when the session is torn down.
        VELKANI_WAIT_EQ(m_notified, c.locks ? 2 : 0);
        EXPECT_EQ(s.account().lostDevice().lockedTickArmed(), c.locks);
    }
}

TEST_F(HomeSettingsTest, the_desktop_list_and_the_discovery_question_are_saved_and_notified_only_on_change)
{
    AppState& s = loaded();
    // The list is shown by default, so this call changes nothing. Of the five calls, the first
    // true and the first markDiscoveryAsked() notify, which makes the 2 expected below.
    s.chats().setDesktopListHidden(false);
    s.chats().setDesktopListHidden(true);
    s.chats().setDesktopListHidden(true);
    s.chats().markDiscoveryAsked();
    s.chats().markDiscoveryAsked();
    settle();
    EXPECT_TRUE(s.chats().desktopListHidden());
    VELKANI_WAIT_EQ(stored(u"velkani.desktop_list_hidden"_s), u"1"_s);
    EXPECT_TRUE(s.chats().discoveryAsked());
    VELKANI_WAIT_EQ(stored(u"velkani.disc_asked"_s), u"1"_s);
    EXPECT_EQ(m_notified, 2);
    EXPECT_TRUE(loaded().chats().discoveryAsked());
}

TEST_F(HomeSettingsTest, a_missed_call_added_after_the_seen_time_marks_the_calls_until_they_are_seen)
{
    AppState& s = loaded();
    const auto call = [&](qint64 ts, bool incoming, bool connected) {
        CallLogEntry entry;
        entry.peer = u"c1"_s;
        entry.incoming = incoming;
        entry.connected = connected;
        entry.ts = ts;
        return entry;
    };
    s.chats().calls().add(call(now() - 2000, true, true));
    s.chats().calls().add(call(now() - 1000, false, false));
    EXPECT_FALSE(s.chats().hasUnseenMissedCall()) << "answered and outgoing calls are never missed";
    // With no seen time stored, age is no bar: this is the oldest of the three calls, yet it marks
    // the list because it came in and was not connected. It also lands last in the log, which is
    // kept by time and not by order of adding.
    s.chats().calls().add(call(now() - 3000, true, false));
    EXPECT_TRUE(s.chats().hasUnseenMissedCall());
    EXPECT_EQ(m_notified, 3);
    std::vector<qint64> times;
    for (const CallLogEntry& entry : s.storeBacked().callLog)
        times.push_back(entry.ts);
    EXPECT_EQ(times, (std::vector<qint64> { now() - 1000, now() - 2000, now() - 3000 }));

    s.chats().markCallsSeen();
    s.chats().markCallsSeen();
    EXPECT_FALSE(s.chats().hasUnseenMissedCall());
    EXPECT_EQ(m_notified, 4);
    // The saved time is that of the newest call in the log, the outgoing one at now() - 1000. It
    // is neither the time of the missed call at now() - 3000 nor the current time.
    VELKANI_WAIT_EQ(stored(u"velkani.calls_seen_at"_s), QString::number(now() - 1000));
}

TEST_F(HomeSettingsTest, the_group_call_screen_is_owed_while_its_call_is_active_and_not_open_and_taken_once)
{
    AppState& s = loaded();
    EXPECT_EQ(s.chats().groupCallScreenForHome(), std::nullopt);
    // The request is remembered although it cannot be served yet. It shows once the call is
    // active, hides while the chat "g:g1" is open, and survives the refused take in between, so
    // the take after closing the chat succeeds.
    s.chats().requestGroupCallScreen(u"g1"_s);
    EXPECT_EQ(s.chats().groupCallScreenForHome(), std::nullopt) << "the call is not active";
    s.update([](AppStateValues& v) { v.groupCallPhase = GroupCallPhase::active; });
    EXPECT_EQ(s.chats().groupCallScreenForHome(), u"g1"_s);
    s.setOpenChatId(u"g:g1"_s);
    EXPECT_EQ(s.chats().groupCallScreenForHome(), std::nullopt) << "its chat is open";
    EXPECT_FALSE(s.chats().takeGroupCallScreen(u"g1"_s));
    s.closeOpenChat(u"g:g1"_s);
    // Asking with another group's id is refused and does not use up the request for g1.
    EXPECT_FALSE(s.chats().takeGroupCallScreen(u"g2"_s));
    EXPECT_TRUE(s.chats().takeGroupCallScreen(u"g1"_s));
    EXPECT_FALSE(s.chats().takeGroupCallScreen(u"g1"_s));
    EXPECT_EQ(s.chats().groupCallScreenForHome(), std::nullopt);
    EXPECT_EQ(count(u"gcall"_s, u"answer_screen"), 1u);
}

TEST_F(HomeSettingsTest, the_state_is_quiet_for_a_question_only_when_ready_unlocked_toured_and_out_of_calls)
{
    struct Case {
        const char* name;
        std::function<void(AppStateValues&)> edit;
        bool quiet;
    };
    const auto cases = std::vector<Case> {
        { "ready", [](AppStateValues&) {}, true },
        { "not booted", [](AppStateValues& v) { v.bootReady = false; }, false },
        { "locked", [](AppStateValues& v) { v.locked = true; }, false },
        { "tour unseen", [](AppStateValues& v) { v.tourSeen = false; }, false },
        { "upgrade required", [](AppStateValues& v) { v.upgradeRequired = true; }, false },
        { "in a call", [](AppStateValues& v) { v.callPhase = CallPhase::active; }, false },
        { "in a group call", [](AppStateValues& v) { v.groupCallPhase = GroupCallPhase::active; }, false },
        { "a call ringing", [](AppStateValues& v) { v.callPhase = CallPhase::incoming; }, false },
    };
    AppState& s = loaded();
    const AppStateValues ready = s.values();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.update([&](AppStateValues& v) {
            // Restoring the snapshot undoes the edit of the case before, and the three settings
            // after it make a quiet baseline. The case's own edit must come last, or these lines
            // would overwrite it and "tour unseen" would read as quiet.
            v = ready;
            v.bootReady = true;
            v.locked = false;
            v.tourSeen = true;
            c.edit(v);
        });
        EXPECT_EQ(s.chats().quietForPrompt(), c.quiet);
    }
}

TEST_F(HomeSettingsTest, a_ring_blocker_asked_is_remembered_by_its_gate)
{
    AppState& s = loaded();
    EXPECT_EQ(await(s.chats().ringBlockerToAsk()), std::nullopt);
    s.chats().markRingBlockerAsked(u"oem_check"_s);
    settle();
    // This gate's name becomes part of its key, which holds a plain mark. The gate "fsi" has a key
    // of its own that holds the time of asking, so the clock is moved before it to tell that time
    // from the start.
    VELKANI_WAIT_EQ(stored(u"velkani.ring_oem_check_asked"_s), u"1"_s);
    EXPECT_EQ(stored(u"velkani.fsi_asked_at"_s), std::nullopt);
    m_clock.advance(std::chrono::seconds(3));
    s.chats().markRingBlockerAsked(u"fsi"_s);
    settle();
    VELKANI_WAIT_EQ(stored(u"velkani.fsi_asked_at"_s), QString::number(now()));
    EXPECT_EQ(
        logged(u"call"_s, u"ring_ask"), (std::vector<std::string> { R"({"gate":"oem_check"})", R"({"gate":"fsi"})" }));
}

TEST_F(HomeSettingsTest, circles_sort_by_lower_cased_name_and_a_chat_of_a_gone_circle_has_none)
{
    put(u"velkani.circles"_s, uR"({"c2":{"n":"beta"},"c1":{"n":"Alpha"},"c3":{"n":"alpha2"},"c4":{"n":"Beta"}})"_s);
    put(u"velkani.circle_of"_s, uR"({"x":"c2","y":"gone"})"_s);
    AppState& s = loaded();
    QStringList names;
    for (const CircleDef& circle : s.chats().circlesSorted())
        names.append(circle.name());
    // Names are compared in lower case, so "alpha2" comes before "Beta", which a plain comparison
    // would put first. "beta" and "Beta" are equal that way, and the circle c2 is expected ahead
    // of c4.
    EXPECT_EQ(names, (QStringList { u"Alpha"_s, u"alpha2"_s, u"beta"_s, u"Beta"_s }));
    ASSERT_TRUE(s.chats().circleForContact(u"x"_s));
    EXPECT_EQ(s.chats().circleForContact(u"x"_s)->name(), u"beta"_s);
    // "y" is assigned to a circle that is not in the stored list, and "z" has no assignment; both
    // give none instead of an error.
    EXPECT_EQ(s.chats().circleForContact(u"y"_s), std::nullopt);
    EXPECT_EQ(s.chats().circleForContact(u"z"_s), std::nullopt);
}

TEST_F(HomeSettingsTest, without_an_account_there_is_no_invite_link_and_no_group)
{
    AppState& s = loaded();
    EXPECT_EQ(s.contacts().myInviteUri(), std::nullopt);
    // The name and the member would both do, so the refusal comes from the missing account and has
    // a sentence of its own.
    EXPECT_EQ(await(s.groups().createGroup(u"Team"_s, { u"a1b2c3d4"_s })), std::nullopt);
    EXPECT_EQ(s.groups().groupOpError(), u"Connect to the relay before creating a group."_s);
}

} // namespace
} // namespace velkani::test
