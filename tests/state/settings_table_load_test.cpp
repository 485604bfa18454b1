// Stored settings as the load decodes them: one row per stored text that a
// careless decoder gets wrong, each loaded into a fresh state; the cached
// front ends and assistant corpus; the account wipe's reset; and who has my
// current profile picture.

#include "app/assistant/velkani_assistant.h"
#include "app/data/velkani_storage.h"
#include "app/desktop/push_service.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/state/load_fixture.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The relay host whose front ends may be cached; set before the deployment
// is first read.
const bool kRelayUrlSet = qputenv("VELKANI_RELAY_URL", "https://relay.test");

// Writes setting texts into the fixture's storage, loads an AppState from them and checks the
// decoded values, the logged events and the parts that live outside the state. put() has to come
// before load(), since the load is what reads m_backend. The backend and the event log last for a
// whole test, so the table clears the storage between rows, while the cache test lets its event
// counts add up over three loads. The reset test then goes the other way and checks that defaults
// return in memory while the stored texts stay as they were.
class SettingsTableLoadTest : public test::LoadTest { };

// One case of the table. An empty stored list means the key is absent, which is a different case
// from a key holding an empty text. The check is a predicate, not an expected value, because the
// rows look at fields of different types in different parts of the state.
struct Row {
    const char* name;
    std::vector<std::pair<QString, QString>> stored;
    std::function<bool(const AppState&)> holds;
};

// Runs the rows through one shared loop. A new decoding rule needs just a row here, with a name
// that tells which text gives which value, as the name is what a failure prints.
TEST_F(SettingsTableLoadTest, each_stored_text_decodes_to_its_value_or_the_default)
{
    // The rows that expect an empty set copy this into their lambdas, so they compare with a typed
    // set and hold no reference to a local.
    const QSet<QString> none;
    const Row rows[] = {
        { "tour_seen_absent_is_seen", {}, [](const AppState& s) { return s.values().tourSeen; } },
        { "tour_seen_0_shows_the_tour", { { u"velkani.tour_seen"_s, u"0"_s } },
            [](const AppState& s) { return !s.values().tourSeen; } },
        { "double_tap_reply_is_forward", { { u"velkani.double_tap"_s, u"reply"_s } },
            [](const AppState& s) { return s.settings().chat.doubleTap == u"forward"; } },
        { "double_tap_copy_is_kept", { { u"velkani.double_tap"_s, u"copy"_s } },
            [](const AppState& s) { return s.settings().chat.doubleTap == u"copy"; } },
        { "notify_policy_none_is_all", { { u"notify_policy"_s, u"none"_s } },
            [](const AppState& s) { return s.settings().notify.policy == u"all"; } },
        { "quick_actions_none_is_empty", { { u"velkani.quick_actions"_s, u"none"_s } },
            [](const AppState& s) { return s.settings().chat.quickActions.isEmpty(); } },
        { "quick_actions_absent_is_empty", {},
            [](const AppState& s) { return s.settings().chat.quickActions.isEmpty(); } },
        { "quick_actions_list_drops_empty_items", { { u"velkani.quick_actions"_s, u"reply,,star"_s } },
            [](const AppState& s) {
                // The text splits into "reply", "" and "star", and the middle piece must go.
                // Comparing the whole list also fixes the order of the two that remain.
                return s.settings().chat.quickActions == QStringList { u"reply"_s, u"star"_s };
            } },
        { "sealed_announced_of_another_version_is_empty",
            { { u"velkani.sealed_announced"_s, uR"({"b":396,"to":["p1"]})"_s } },
            [none](const AppState& s) { return s.collections().sealedAnnouncedTo == none; } },
        { "sealed_announced_397_is_taken", { { u"velkani.sealed_announced"_s, uR"({"b":397,"to":["p1"]})"_s } },
            [](const AppState& s) { return s.collections().sealedAnnouncedTo == QSet<QString> { u"p1"_s }; } },
        { "legacy_disc_number_fills_slot_1", { { u"velkani.disc_number"_s, u"+15550100"_s } },
            [](const AppState& s) {
                // The old key held a single number. It lands in the first slot, and the second
                // must stay unset, not become a copy or an empty text.
                const auto& n = s.settings().discovery.numbers;
                return n[0] == u"+15550100" && !n[1];
            } },
        { "block_flag_0_is_skipped", { { u"velkani.block_flags"_s, uR"({"a":0,"b":3})"_s } },
            [](const AppState& s) {
                // Comparing the whole map shows that "a" has no entry at all; a lookup that gave 0
                // could not tell a skipped flag from a stored zero.
                return s.restoredMaps().blockFlags == std::map<QString, qint64> { { u"b"_s, 3 } };
            } },
        { "theme_mode_Dark_is_system", { { u"velkani.theme_mode"_s, u"Dark"_s } },
            [](const AppState& s) { return s.values().themeMode == ThemeMode::system; } },
        { "theme_mode_dark_is_dark", { { u"velkani.theme_mode"_s, u"dark"_s } },
            [](const AppState& s) { return s.values().themeMode == ThemeMode::dark; } },
        { "unknown_theme_id_is_velkani", { { u"velkani.theme_id"_s, u"no-such-theme"_s } },
            [](const AppState& s) { return s.values().themeId == u"velkani"; } },
        { "chat_line_timestamp_is_message", { { u"velkani.chat_line2"_s, u"timestamp"_s } },
            [](const AppState& s) { return s.settings().display.chatLine2 == ChatLine2::message; } },
        { "chat_line_unknown_is_last_seen", { { u"velkani.chat_line2"_s, u"Message"_s } },
            [](const AppState& s) { return s.settings().display.chatLine2 == ChatLine2::lastSeen; } },
        { "swipe_archive_and_delete_is_both", { { u"velkani.chat_swipe"_s, u"archive, delete"_s } },
            [](const AppState& s) {
                // The first flag is archive and the second delete, as the next row shows. The
                // stored text has a space after its comma, so a decoder that compares untrimmed
                // pieces would miss "delete" and give { true, false }.
                return s.settings().display.swipe == ChatSwipe { true, true };
            } },
        { "swipe_archive_alone_turns_delete_off", { { u"velkani.chat_swipe"_s, u"archive"_s } },
            [](const AppState& s) {
                // The stored list decides both flags: an action it does not name is turned off,
                // not left at its default.
                return s.settings().display.swipe == ChatSwipe { true, false };
            } },
        { "swipe_empty_turns_both_off", { { u"velkani.chat_swipe"_s, QString() } },
            [](const AppState& s) {
                return s.settings().display.swipe == ChatSwipe { false, false };
            } },
        { "message_order_received", { { u"velkani.message_order"_s, u"received"_s } },
            [](const AppState& s) { return s.settings().display.messageOrder == MessageOrder::received; } },
        { "file_notification_sound_is_refused", { { u"velkani.notify_sound"_s, u"file:/x.wav|x"_s } },
            [](const AppState& s) { return s.settings().sounds.notifySound == u"phone"; } },
        { "pin_reset_due_below_1_is_none", { { u"velkani.pin_reset_due"_s, u"0"_s } },
            [](const AppState& s) { return !s.settings().account.pinResetDueAt; } },
        { "stored_blocks_and_requests_gate_the_roads",
            { { u"velkani.blocked"_s, uR"(["b1"])"_s }, { u"velkani.requests"_s, uR"(["r1"])"_s } },
            [](const AppState& s) {
                // Both sets come from the same load and each id is asked of both, so a load that
                // mixed up the two keys, or put one id in both sets, would fail.
                return s.isBlocked(u"b1"_s) && !s.isBlocked(u"r1"_s) && s.isRequest(u"r1"_s) && !s.isRequest(u"b1"_s);
            } },
        { "a_set_that_is_not_a_list_stays_empty", { { u"velkani.blocked"_s, uR"({"a":1})"_s } },
            [none](const AppState& s) { return s.collections().blocked == none; } },
        { "safety_muted_comma_list", { { u"velkani.safety_muted"_s, u"c1,,c2"_s } },
            [](const AppState& s) {
                // Empty pieces are dropped here as well: "c1,,c2" gives two chat ids, not a third,
                // empty one.
                return s.settings().safety.mutedChats == QSet<QString> { u"c1"_s, u"c2"_s };
            } },
    };
    for (const Row& row : rows) {
        // The rows share one EXPECT line, so without the trace a failure would not say which row
        // it came from.
        SCOPED_TRACE(row.name);
        // Without this a row would see the texts of those before it. The quick_actions_absent row,
        // for one, would load the "none" left by the row above and pass without ever testing an
        // absent key.
        m_backend.entries().clear();
        for (const auto& [name, value] : row.stored)
            put(name, value);
        // An EXPECT lets the remaining rows run after a failure, so one run shows all the texts
        // that decode wrongly.
        EXPECT_TRUE(row.holds(load()));
    }
}

// Three loads in one test, with broken, valid and wrongly typed caches in turn. The event counts
// are totals since the test began, so the order of the three parts matters to the numbers.
TEST_F(SettingsTableLoadTest, cached_front_ends_and_corpus_apply_when_valid_and_are_ignored_when_corrupt)
{
    // qputenv answers false when it fails. The host expectations below depend on the variable, so
    // the test stops here with a clear cause.
    ASSERT_TRUE(kRelayUrlSet);
    // Neither text parses as JSON. The front ends are dropped without a frontends_cached event,
    // while the corpus reports itself with cache_bad.
    put(u"velkani.frontends"_s, u"{not json"_s);
    put(u"velkani.corpus"_s, u"[1,2"_s);
    load();
    EXPECT_EQ(count(u"relay"_s, u"frontends_cached"), 0u);
    EXPECT_EQ(count(u"corpus"_s, u"cache_bad"), 1u);
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 0);
    // A corrupt cache is handled inside its own step: it must not show up as a failed load step.
    EXPECT_EQ(count(u"error"_s, u"load_step"), 0u);

    // Two hosts are stored, but "other" has an empty list and is not the relay host set above, so
    // the event below counts one.
    put(u"velkani.frontends"_s, uR"({"relay.test":["127.0.0.1",7],"other":[]})"_s);
    put(u"velkani.corpus"_s, uR"({"version":7,"entries":{"x":{"answer":"a","base":"b"}}})"_s);
    load();
    // The whole event text is compared, so it also shows that the log carries the number of hosts
    // and neither their names nor their addresses.
    EXPECT_EQ(logged(u"relay"_s, u"frontends_cached"), (std::vector<std::string> { R"({"hosts":1})" }));
    EXPECT_EQ(logged(u"corpus"_s, u"cached"), (std::vector<std::string> { R"({"v":7,"took":0})" }));

    // The version is a text here, not a number. The same digits as before do not help: the corpus
    // is refused, cache_bad goes from 1 to 2 and the overlay version reads 0.
    put(u"velkani.corpus"_s, uR"({"version":"7","entries":{}})"_s);
    load();
    EXPECT_EQ(count(u"corpus"_s, u"cache_bad"), 2u);
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 0);
}

// Loads changed settings, resets them and compares with the defaults. A setting added to the reset
// needs a stored text in the list and an expectation at the end; with just the latter, the check
// could pass without the reset doing anything.
TEST_F(SettingsTableLoadTest, the_wipe_reset_restores_every_group_and_writes_nothing)
{
    // Texts that move settings off their defaults, so the reset has something to undo: the reveal
    // time is stored as 9 and must end as 0, the backup plan keeps 5 until it is reset.
    const std::vector<std::pair<QString, QString>> changed {
        { u"velkani.pres_share"_s, u"0"_s },
        { u"velkani.ls_share"_s, u"0"_s },
        { u"velkani.link_previews"_s, u"0"_s },
        { u"view_once_reveal_sec"_s, u"9"_s },
        { u"velkani.call_hide_my_id"_s, u"1"_s },
        { u"velkani.call_hide_peer_id"_s, u"1"_s },
        { u"velkani.call_answer_no_unlock"_s, u"0"_s },
        { u"velkani.block_call_rec"_s, u"1"_s },
        { u"velkani.protect_default"_s, u"1"_s },
        { u"velkani.protect_overridden"_s, uR"(["c"])"_s },
        { u"velkani.switcher_privacy"_s, u"0"_s },
        { u"velkani.safety_blur"_s, u"0"_s },
        { u"velkani.safety_nudge"_s, u"0"_s },
        { u"velkani.safety_muted"_s, u"c"_s },
        { u"velkani.confirm_deletes"_s, u"0"_s },
        { u"velkani.app_lock"_s, u"1"_s },
        { u"velkani.bio_recovery"_s, u"1"_s },
        { u"velkani.theme_mode"_s, u"dark"_s },
        { u"velkani.chat_skin"_s, u"{}"_s },
        { u"velkani.chat_line2"_s, u"message"_s },
        { u"velkani.calm_mode"_s, u"1"_s },
        { u"velkani.quick_actions"_s, u"reply"_s },
        { u"velkani.double_tap"_s, u"off"_s },
        { u"velkani.msg_menu_off"_s, u"copy"_s },
        { u"velkani.message_order"_s, u"received"_s },
        { u"velkani.chat_swipe"_s, QString() },
        { u"velkani.e2e_banner"_s, u"0"_s },
        { u"velkani.noise_cancel"_s, u"0"_s },
        { u"velkani.call_tools_off"_s, u"mute"_s },
        { u"velkani.transcript_lang"_s, u"de"_s },
        { u"velkani.low_power"_s, u"1"_s },
        { u"velkani.face_style"_s, u"real"_s },
        { u"velkani.send_full_quality"_s, u"0"_s },
        { u"velkani.auto_dl_cellular"_s, u"1"_s },
        { u"velkani.contact_ringtones"_s, uR"({"c":"phone"})"_s },
        { u"velkani.caller_tune"_s, u"velkani"_s },
        { u"velkani.ringtone"_s, u"phone"_s },
        { u"velkani.notify_sound"_s, u"velkani"_s },
        { u"notify_policy"_s, u"off"_s },
        { u"velkani.msg_previews"_s, u"0"_s },
        { u"velkani.notif_avatars"_s, u"0"_s },
        { u"velkani.rich_previews"_s, u"0"_s },
        { u"velkani.backup_places"_s, u"[]"_s },
        { u"velkani.backup_plan"_s, uR"({"freq":"weekly","keep":5})"_s },
        { u"velkani.restore_offer_due"_s, u"1"_s },
        { u"velkani.testing_tools"_s, u"1"_s },
        { u"velkani.connected"_s, u"0"_s },
    };
    for (const auto& [name, value] : changed)
        put(name, value);
    AppState& s = load();
    // Samples showing that the stored texts did reach the state. If the load had ignored them, the
    // defaults checked below would prove nothing about the reset.
    ASSERT_FALSE(s.settings().privacy.presShare);
    ASSERT_TRUE(s.settings().backup.places);
    ASSERT_EQ(s.settings().backup.plan.keep, 5);
    // The process-wide parts of group 10: the card colours and the push
    // service's notification sound.
    test::await(CardPrefs::instance().setColour(DataCardKind::voice, 4));
    // The load has handed the stored sound on to the push service, so the "phone" expected after
    // the reset is a real change.
    ASSERT_EQ(PushService::notifySound(), u"velkani");
    // Taken after the load and the awaited colour change, so whatever those two store is already
    // in it and a difference can come from the reset alone.
    const auto before = m_backend.entries();
    s.prefs().resetSettingsToDefaults();
    // Comparing all entries catches a default written back as well as a key removed: the reset
    // works on memory only.
    EXPECT_EQ(m_backend.entries(), before);
    // The card colours and the push sound outlive any one AppState, so a new state would not bring
    // them back to their defaults; the reset has to do it itself.
    EXPECT_FALSE(CardPrefs::instance().hasColours());
    EXPECT_EQ(PushService::notifySound(), u"phone");

    // Built directly and not through load(), so it holds the defaults a state starts with. It
    // supplies the expected swipe and backup plan, which are then not spelled out a second time
    // here.
    const AppState fresh(StateRole::headless);
    const UserSettings& u = s.settings();
    const UserSettings& d = fresh.settings();
    EXPECT_TRUE(u.privacy.presShare && u.privacy.lastSeenShare && u.privacy.linkPreviews && u.privacy.richPreviews);
    EXPECT_EQ(u.privacy.viewOnceRevealSec, 0);
    EXPECT_FALSE(u.calls.hideMyId || u.calls.hidePeerId || u.calls.blockRecording || u.privacy.protectDefault);
    EXPECT_TRUE(u.calls.answerNoUnlock && u.privacy.protectOverridden.isEmpty() && u.privacy.switcherPrivacy);
    EXPECT_TRUE(u.safety.blur && u.safety.nudge && u.safety.mutedChats.isEmpty());
    // The second flag has to go back together with the value; a reset that merely turned the
    // confirmation on again would fail here.
    EXPECT_TRUE(u.chat.confirmDeletes && !u.chat.confirmDeletesChanged);
    EXPECT_FALSE(s.values().appLock || u.account.bioRecovery);
    EXPECT_EQ(s.values().themeMode, ThemeMode::system);
    // No theme id is among the stored texts, so this checks that the reset leaves the default id
    // in place.
    EXPECT_EQ(s.values().themeId, u"velkani");
    EXPECT_TRUE(s.values().chatSkin.isEmpty());
    EXPECT_EQ(u.display.chatLine2, ChatLine2::lastSeen);
    EXPECT_FALSE(s.values().calmMode);
    EXPECT_TRUE(u.chat.quickActions.isEmpty() && u.chat.messageMenuOff.isEmpty());
    EXPECT_EQ(u.chat.doubleTap, u"forward");
    EXPECT_EQ(u.display.messageOrder, MessageOrder::sent);
    EXPECT_EQ(u.display.swipe, d.display.swipe);
    EXPECT_TRUE(u.display.e2eBanner && u.calls.noiseCancel && u.calls.toolsOff.isEmpty());
    EXPECT_TRUE(u.calls.transcriptLang.isEmpty() && !u.ui.lowPower);
    EXPECT_EQ(u.ui.faceStyle, u"toon");
    EXPECT_TRUE(u.media.sendFullQuality && !u.media.autoDownloadMetered);
    EXPECT_TRUE(u.sounds.contactRingtones.empty() && !u.sounds.callerTune);
    // The two sounds have opposite defaults: the ringtone goes from "phone" back to "velkani", the
    // notification sound from "velkani" back to "phone". A reset that gave both the same value
    // would fail one of the lines.
    EXPECT_EQ(u.sounds.ringtone, u"velkani");
    EXPECT_EQ(u.sounds.notifySound, u"phone");
    EXPECT_EQ(u.notify.policy, u"all");
    EXPECT_TRUE(u.notify.messagePreviews && u.notify.avatars);
    // Compared as a whole, so both the weekly frequency and the count of 5 must be gone.
    EXPECT_EQ(u.backup.plan, d.backup.plan);
    EXPECT_FALSE(u.backup.places || s.values().restoreOfferDue);
    EXPECT_FALSE(u.ui.testingTools);
    EXPECT_TRUE(s.values().connected);
}

// The stamp is the picture's path, a "|" and the status text. The stored list of peers counts only
// while its stamp equals the one made from the current picture and status; otherwise the set
// starts empty.
TEST_F(SettingsTableLoadTest, who_has_my_picture_is_restored_only_for_the_current_stamp)
{
    // A picture of the current layout, inside the file store's root.
    VelkaniStorage::instance().init();
    const QString picture = *VelkaniStorage::instance().dirFor(u"profile") + u"/me.png"_s;
    // Opening for writing and closing leaves an empty file, which is enough: the test needs
    // something at that path, not a readable image.
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* name;
        QString sent;
        QSet<QString> peers;
    };
    // The first case also holds the number 2 among the peers: it is dropped and the two texts
    // around it stay. "older_stamp" has the right status but another path, and the last two have a
    // list of the wrong type and a text that does not parse.
    const Case cases[] = {
        { "same_stamp", uR"({"s":")"_s + picture + uR"(|busy","p":["p1",2,"p2"]})"_s, { u"p1"_s, u"p2"_s } },
        { "older_stamp", uR"({"s":"old|busy","p":["p1"]})"_s, {} },
        { "p_not_a_list", uR"({"s":")"_s + picture + uR"(|busy","p":"p1"})"_s, {} },
        { "not_json", u"{"_s, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three keys are written again in each round, so no clearing is needed: nothing of the
        // previous case remains to be read.
        put(u"velkani.self_avatar"_s, picture);
        put(u"velkani.my_status"_s, u"busy"_s);
        put(u"velkani.avatar_sent"_s, c.sent);
        EXPECT_EQ(load().settings().profile.avatarSentTo, c.peers);
    }
}

} // namespace
} // namespace velkani
