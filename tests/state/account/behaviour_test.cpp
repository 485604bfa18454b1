// The behaviour, privacy and notification setters: what each saves, logs
// and notifies, what a fresh state reads back from it at start-up, the
// fixed-set setters ignoring other values, a failed save reaching the
// caller, and the relay address with its health check.
#include "app/data/secure_store.h"
#include "app/state/chats/chats_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/prefs/behaviour_prefs.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/social/address_book_linking.h"
#include "tests/state/load_fixture.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The memory store with writes to one key refused.
class RefusingWrites : public SecureBackend {
public:
    // Holds a reference and not a copy, so the inner store must outlive this object. Tests can
    // still inspect or edit the inner entries directly.
    explicit RefusingWrites(MemorySecureBackend& inner) : m_inner(inner) { }
    QCoro::Task<std::optional<QString>> read(QString key) override { return m_inner.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override
    {
        // Compares the full backend key, so a test must set it through SecureStore::_k() and not
        // with the bare name.
        if (key == refused)
            throw std::runtime_error("write refused");
        return m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return m_inner.remove(std::move(key)); }
    QCoro::Task<Entries> readAll() override { return m_inner.readAll(); }

    QString refused;

private:
    MemorySecureBackend& m_inner;
};

class BehaviourTest : public LoadTest {
protected:
    // The body runs after the base class and the members are built, so m_refusing is complete when
    // it becomes the store in use.
    BehaviourTest() { SecureBackend::setInstance(&m_refusing); }

    // Starts a state from what is stored and counts its notices from zero. The counter is
    // connected only after loading, so changes made during start-up are not counted.
    AppState& loaded()
    {
        AppState& s = load();
        m_notified = 0;
        QObject::connect(&s, &AppState::changed, [this] { ++m_notified; });
        return s;
    }

    RefusingWrites m_refusing { m_backend };
    int m_notified = 0;
};

// One table drives all the switches. Each is set on a running state, checked in memory, in the
// store, in the notices and in the log, then read from a newly loaded state to prove that the
// stored form is understood at start-up.
TEST_F(BehaviourTest, each_switch_is_saved_logged_as_its_setting_says_and_read_back_at_start)
{
    using Set = std::function<void(AppState&, bool)>;
    using Read = std::function<bool(const AppState&)>;
    struct Case {
        const char* key;
        Set set;
        Read read;
        // The event it logs with {"on"}, or with the action's own name.
        QString cat;
        QString action;
        // Says where the log carries the value. When true it is part of the action's name, as in
        // full_quality_on; when false it is in the details, as {"on":true}. An empty category
        // means that no log entry is checked.
        bool onInAction = false;
    };
    const auto cases = std::vector<Case> {
        { "velkani.low_power", [](AppState& s, bool on) { s.prefs().setLowPower(on); },
            [](const AppState& s) { return s.settings().ui.lowPower; }, u"power"_s, u"low_power"_s },
        { "velkani.e2e_banner", [](AppState& s, bool on) { s.prefs().setShowE2eBanner(on); },
            [](const AppState& s) { return s.settings().display.e2eBanner; }, {}, {} },
        { "velkani.calm_mode", [](AppState& s, bool on) { s.prefs().setCalmMode(on); },
            [](const AppState& s) { return s.values().calmMode; }, {}, {} },
        { "velkani.safety_nudge", [](AppState& s, bool on) { await(s.prefs().setSafetyNudge(on)); },
            [](const AppState& s) { return s.settings().safety.nudge; }, u"safety"_s, u"nudge_set"_s },
        { "velkani.safety_blur", [](AppState& s, bool on) { await(s.prefs().setSafetyBlur(on)); },
            [](const AppState& s) { return s.settings().safety.blur; }, u"safety"_s, u"blur_set"_s },
        { "velkani.send_full_quality", [](AppState& s, bool on) { await(s.prefs().setSendFullQuality(on)); },
            [](const AppState& s) { return s.settings().media.sendFullQuality; }, u"media"_s, u"full_quality"_s, true },
        { "velkani.link_previews", [](AppState& s, bool on) { await(s.prefs().setLinkPreviews(on)); },
            [](const AppState& s) { return s.settings().privacy.linkPreviews; }, u"msg"_s, u"link_previews"_s },
        { "velkani.notif_avatars", [](AppState& s, bool on) { await(s.prefs().setShowNotifAvatars(on)); },
            [](const AppState& s) { return s.settings().notify.avatars; }, u"ui"_s, u"notif_avatars"_s },
        { "velkani.msg_previews", [](AppState& s, bool on) { await(s.prefs().setShowMessagePreviews(on)); },
            [](const AppState& s) { return s.settings().notify.messagePreviews; }, u"ui"_s, u"msg_previews"_s },
        { "velkani.testing_tools", [](AppState& s, bool on) { await(s.prefs().setTestingTools(on)); },
            [](const AppState& s) { return s.settings().ui.testingTools; }, u"lifecycle"_s, u"testing_tools"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The second false repeats a value already held, to prove that it is still saved,
        // announced and logged.
        for (const bool on : { true, false, false }) {
            AppState& s = loaded();
            // Log entries pile up over the rounds, so the test compares with the count taken
            // before the call and expects exactly one more.
            const size_t before = c.onInAction ? count(c.cat, c.action + (on ? u"_on"_s : u"_off"_s))
                                               : (c.cat.isEmpty() ? 0 : count(c.cat, c.action));
            // A boolean is saved and announced even when it equals the value held.
            c.set(s, on);
            EXPECT_EQ(c.read(s), on);
            // Some of these setters return before the save is done and others are awaited, so
            // waiting for the stored value suits both.
            VELKANI_WAIT_EQ(stored(QString::fromLatin1(c.key)), std::optional<QString>(on ? u"1"_s : u"0"_s));
            EXPECT_EQ(m_notified, 1);
            if (c.onInAction)
                EXPECT_EQ(count(c.cat, c.action + (on ? u"_on"_s : u"_off"_s)), before + 1);
            else if (!c.cat.isEmpty()) {
                EXPECT_EQ(count(c.cat, c.action), before + 1);
                EXPECT_EQ(logged(c.cat, c.action).back(), on ? R"({"on":true})" : R"({"on":false})");
            }
            // Loads again from the store, so a setter that changed only the memory fails here.
            EXPECT_EQ(c.read(loaded()), on);
        }
    }
}

// Covers settings whose stored text differs from their value in memory, so each row names the
// expected text as well as the check after reloading.
TEST_F(BehaviourTest, the_listed_choices_are_saved_in_their_stored_form_and_read_back_at_start)
{
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        const char* key;
        std::optional<QString> stored;
        std::function<void(const AppState&)> readBack;
    };
    // Note how "nothing" is written: both swipes off is stored as an empty text, while no quick
    // actions is stored as the word none. Both must read back as off and not as a default.
    const auto cases = std::vector<Case> {
        { "swipes both off", [](AppState& s) { s.chats().setChatSwipe(false, false); }, "velkani.chat_swipe", u""_s,
            [](const AppState& s) {
                EXPECT_EQ(s.chats().chatSwipe(), (ChatSwipe { false, false }));
            } },
        { "no quick actions", [](AppState& s) { await(s.prefs().setQuickActions({})); }, "velkani.quick_actions",
            u"none"_s, [](const AppState& s) { EXPECT_TRUE(s.settings().chat.quickActions.isEmpty()); } },
        { "two quick actions",
            [](AppState& s) {
                await(s.prefs().setQuickActions({ u"react"_s, u"reply"_s }));
            },
            "velkani.quick_actions", u"react,reply"_s,
            [](const AppState& s) {
                EXPECT_EQ(s.settings().chat.quickActions, (QStringList { u"react"_s, u"reply"_s }));
            } },
        { "policy bg", [](AppState& s) { await(s.prefs().setNotifyPolicy(u"bg"_s)); }, "notify_policy", u"bg"_s,
            [](const AppState& s) { EXPECT_EQ(s.settings().notify.policy, u"bg"_s); } },
        { "double tap copy", [](AppState& s) { await(s.prefs().setDoubleTapAction(u"copy"_s)); }, "velkani.double_tap",
            u"copy"_s, [](const AppState& s) { EXPECT_EQ(s.settings().chat.doubleTap, u"copy"_s); } },
        { "two menu items off",
            [](AppState& s) {
                // Forward is switched off before copy, yet the stored text is copy,forward. The
                // items are held in a QSet, which has no fixed order, so the saved text must be
                // sorted to be predictable.
                await(s.prefs().setMenuItem(u"forward"_s, false));
                await(s.prefs().setMenuItem(u"copy"_s, false));
            },
            "velkani.msg_menu_off", u"copy,forward"_s,
            [](const AppState& s) {
                EXPECT_EQ(s.settings().chat.messageMenuOff, (QSet<QString> { u"copy"_s, u"forward"_s }));
            } },
        { "relay address trimmed", [](AppState& s) { await(s.prefs().setRelayUrl(u"  https://relay.example  "_s)); },
            "velkani.relay_url", u"https://relay.example"_s, [](const AppState&) {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting and reading back use separately loaded states, so the value can only travel
        // through the store.
        c.set(loaded());
        VELKANI_WAIT_EQ(stored(QString::fromLatin1(c.key)), c.stored);
        c.readBack(loaded());
    }
}

TEST_F(BehaviourTest, low_power_mode_makes_low_power_effective)
{
    AppState& s = loaded();
    s.prefs().setLowPower(true);
    EXPECT_TRUE(s.values().lowPowerEffective);
}

TEST_F(BehaviourTest, values_outside_a_fixed_set_change_nothing_and_log_nothing)
{
    AppState& s = loaded();
    // Starts from valid choices that are not the defaults. If a bad value reset the setting to all
    // or forward, the checks below would notice.
    await(s.prefs().setNotifyPolicy(u"off"_s));
    await(s.prefs().setDoubleTapAction(u"share"_s));
    // Counted after the valid calls, which may log, so that only the ignored ones are measured.
    const size_t policies = count(u"ui"_s, u"notify_policy");
    const size_t taps = count(u"ui"_s, u"double_tap_set");
    m_notified = 0;
    await(s.prefs().setNotifyPolicy(u"loud"_s));
    await(s.prefs().setDoubleTapAction(u"x"_s));
    EXPECT_EQ(s.settings().notify.policy, u"off"_s);
    EXPECT_EQ(s.settings().chat.doubleTap, u"share"_s);
    EXPECT_EQ(stored(u"notify_policy"_s), u"off"_s);
    // The stored text is checked as well as the memory, because a bad value written to the store
    // would only show at the next start.
    EXPECT_EQ(stored(u"velkani.double_tap"_s), u"share"_s);
    EXPECT_EQ(count(u"ui"_s, u"notify_policy"), policies);
    EXPECT_EQ(count(u"ui"_s, u"double_tap_set"), taps);
    EXPECT_EQ(m_notified, 0);
    // Stored values outside the sets read back as the defaults.
    put(u"notify_policy"_s, u"loud"_s);
    put(u"velkani.double_tap"_s, u"x"_s);
    AppState& again = loaded();
    EXPECT_EQ(again.settings().notify.policy, u"all"_s);
    EXPECT_EQ(again.settings().chat.doubleTap, u"forward"_s);
}

// Setting a menu item acts even when nothing changes: the empty list is written and the call is
// logged.
TEST_F(BehaviourTest, switching_on_a_menu_item_that_was_never_off_still_saves_and_logs)
{
    AppState& s = loaded();
    await(s.prefs().setMenuItem(u"react"_s, true));
    EXPECT_EQ(stored(u"velkani.msg_menu_off"_s), u""_s);
    EXPECT_EQ(logged(u"ui"_s, u"msg_menu_set").back(), R"({"k":"react","on":true})");
    await(s.prefs().setMenuItem(u"react"_s, false));
    await(s.prefs().setMenuItem(u"react"_s, true));
    EXPECT_TRUE(s.settings().chat.messageMenuOff.isEmpty());
    // Three calls give three entries, including the first one, which changed nothing.
    EXPECT_EQ(count(u"ui"_s, u"msg_menu_set"), 3u);
}

TEST_F(BehaviourTest, a_failed_save_reaches_the_caller_after_the_value_changed_and_skips_log_and_notice)
{
    AppState& s = loaded();
    m_refusing.refused = SecureStore::_k(u"velkani.safety_nudge");
    // The setting changes in memory before the save, so when the write throws, the new value stays
    // for this run while the log entry and the notice, which come later, are skipped.
    EXPECT_THROW(await(s.prefs().setSafetyNudge(false)), std::exception);
    EXPECT_FALSE(s.settings().safety.nudge);
    EXPECT_EQ(count(u"safety"_s, u"nudge_set"), 0u);
    EXPECT_EQ(m_notified, 0);
    // The old value returns at the next start.
    EXPECT_TRUE(loaded().settings().safety.nudge);
}

TEST_F(BehaviourTest, the_tour_is_marked_seen_once_offering_the_address_book_and_can_be_replayed)
{
    struct Case {
        // What the store holds before loading; std::nullopt means that the key is absent, which is
        // a different case from an empty text.
        std::optional<QString> stored;
        bool seen;
    };
    // The user answered the address-book offer on an earlier run.
    put(u"velkani.ab_offered"_s, u"1"_s);
    // Only a stored 0 means that the tour is still to be shown; absent and empty both count as
    // seen. The 0 case comes last on purpose: it leaves m_state with the tour unseen, which the
    // marking below needs.
    for (const Case& c :
        { Case { u"1"_s, true }, Case { u""_s, true }, Case { std::nullopt, true }, Case { u"0"_s, false } }) {
        SCOPED_TRACE(c.stored.value_or(u"absent"_s).toStdString());
        if (c.stored)
            put(u"velkani.tour_seen"_s, *c.stored);
        else
            m_backend.entries().erase(SecureStore::_k(u"velkani.tour_seen"));
        EXPECT_EQ(loaded().values().tourSeen, c.seen);
    }
    AppState& s = *m_state;
    s.prefs().markTourSeen();
    // The second call finds the tour already seen and must not announce it again, so one notice is
    // expected for the two calls.
    s.prefs().markTourSeen();
    EXPECT_TRUE(s.values().tourSeen);
    VELKANI_WAIT_EQ(stored(u"velkani.tour_seen"_s), std::optional<QString>(u"1"_s));
    EXPECT_EQ(m_notified, 1);
    // Marking the tour as seen leads on to the address-book offer, which settles in the background
    // because an answer is already stored.
    VELKANI_WAIT_TRUE(s.addressBook().abOfferSettled());
    // Replaying the tour shows it again at the next start too.
    s.ownAccount().replayTour();
    EXPECT_FALSE(s.values().tourSeen);
    VELKANI_WAIT_EQ(stored(u"velkani.tour_seen"_s), std::optional<QString>(u"0"_s));
    EXPECT_FALSE(loaded().values().tourSeen);
}

TEST(BehaviourRules, only_https_or_loopback_addresses_may_be_dialled)
{
    struct Case {
        QString url;
        bool dialable;
    };
    for (const Case& c : { Case { u"https://relay.example"_s, true }, Case { u"http://relay.example"_s, false },
             Case { u"http://127.0.0.1:8080"_s, true }, Case { u"http://localhost:9"_s, true },
             Case { u"ws://[::1]:5"_s, true }, Case { u"relay.example"_s, false }, Case { u""_s, false } }) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(BehaviourPrefs::dialable(c.url), c.dialable);
    }
}

class RelayAddressTest : public RelayStateTest { };

// Separates the address that is saved from the one the connection uses: a plain remote address is
// stored as typed, apart from the outer spaces, but is never taken up.
TEST_F(RelayAddressTest, the_health_check_asks_the_chosen_relay_and_never_dials_a_plain_remote_address)
{
    AppState& s = state();
    const QString health = u"/api/health"_s;
    EXPECT_TRUE(await(s.prefs().testRelay()));
    EXPECT_EQ(statuses("GET", health), std::vector<int> { 200 });

    await(s.prefs().setRelayUrl(u" http://relay.test:1 "_s));
    EXPECT_EQ(stored(u"velkani.relay_url"_s), u"http://relay.test:1"_s);
    // The false result comes from the address rule and not from a failed connection. The relay's
    // request count is still one, so the check did not fall back to the old address either.
    EXPECT_FALSE(await(s.prefs().testRelay()));
    // The connection keeps its address; nothing was asked.
    EXPECT_EQ(s.relayBaseUrl(), relay().mainUrl());
    EXPECT_EQ(statuses("GET", health).size(), 1u);

    await(s.prefs().setRelayUrl(u"https://relay.test:1"_s));
    // An https address passes the rule and becomes the connection's address without being tried
    // first.
    EXPECT_EQ(s.relayBaseUrl(), u"https://relay.test:1"_s);
    // The .test domain is reserved and does not lead to a real host, so this check covers a relay
    // that cannot be reached: the result is false, not an exception.
    EXPECT_FALSE(await(s.prefs().testRelay()));
}

} // namespace
} // namespace velkani::test
