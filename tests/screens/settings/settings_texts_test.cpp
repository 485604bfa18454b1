// The settings screen's wording tables: the header's initials and status,
// the account id stand-in, the doors, the hubs' subtitles, the status
// editor's chips, the picture's "Seen by" line and the view times, and the
// sound and PIN rows of the notification and app lock cards.

#include "app/platform/delivery_health.h"
#include "app/screens/settings/account_hub.h"
#include "app/screens/settings/app_lock_card.h"
#include "app/screens/settings/connection_card.h"
#include "app/screens/settings/delivery_health_card.h"
#include "app/screens/settings/notifications_card.h"
#include "app/screens/settings/profile_picture.h"
#include "app/screens/settings/settings_hub_list.h"
#include "app/screens/settings/settings_texts.h"
#include "app/screens/settings/status_editor.h"
#include "app/screens/settings/view_once_timer.h"
#include "app/state/relay/relay_status.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Surrounding spaces are trimmed before the first character is taken and capitalised, so "  ana"
// gives A, while a missing or all-space name falls back to V.
TEST(SettingsTexts, the_header_reads_blank_values_as_unset)
{
    EXPECT_EQ(selfInitials(std::nullopt), u"V"_s);
    EXPECT_EQ(selfInitials(u"   "_s), u"V"_s);
    EXPECT_EQ(selfInitials(u"  ana"_s), u"A"_s);
    // The emoji takes two UTF-16 code units in a QString. The initial has to be the whole code
    // point, because the first QChar alone would be half a surrogate pair and could not be drawn.
    EXPECT_EQ(selfInitials(u"\U0001F600x"_s), u"\U0001F600"_s);
    EXPECT_EQ(headerStatus(u"   "_s), std::nullopt);
    EXPECT_EQ(headerStatus(std::nullopt), std::nullopt);
    // A status with real text loses its outer spaces but keeps the inner ones. One made of spaces
    // counts as unset, so the header never gets a blank line to lay out.
    EXPECT_EQ(headerStatus(u"  on a train "_s), u"on a train"_s);
    // An unset id gives the prefix with a dash, and a real id passes through unchanged.
    EXPECT_EQ(shownAccountId(std::nullopt), u"velkani:\u2014"_s);
    EXPECT_EQ(shownAccountId(u""_s), u"velkani:\u2014"_s);
    EXPECT_EQ(shownAccountId(u"vk1abc"_s), u"vk1abc"_s);
    // The Account hub's row shows a status of spaces as it is; only an unset one is the hint.
    EXPECT_EQ(AccountHubController::statusRowText(u"   "_s), u"   "_s);
    EXPECT_EQ(AccountHubController::statusRowText(std::nullopt), u"A line your :Handles see \u2014 optional"_s);
}

TEST(SettingsTexts, the_doors_stand_in_order_and_follow_the_words_and_a_ready_build)
{
    // Collects one key from every door in list order, so that a whole column is compared at once
    // and a moved door fails the test. Values go through toString, which is why the boolean dot is
    // compared as the text "false"; a door without the key would give an empty string and fail as
    // well.
    const auto field = [](const QVariantList& doors, const char* key) {
        QStringList out;
        for (const QVariant& door : doors)
            out.append(door.toMap().value(QString::fromLatin1(key)).toString());
        return out;
    };
    // The quiet case: no recovery words waiting to be saved and no build ready, so each door shows
    // its ordinary subtitle.
    const QVariantList plain = SettingsHubList::doorsFor(false, std::nullopt);
    EXPECT_EQ(field(plain, "title"),
        (QStringList { u"Account"_s, u"Experience"_s, u"Notifications"_s, u"Back-Up & Storage"_s, u"Privacy"_s,
            u"Security"_s, u"About Velkani"_s }));
    EXPECT_EQ(field(plain, "subtitle"),
        (QStringList { u"Profile picture, :Handle, Aham, recovery, linked devices, relay"_s,
            u"Language, appearance, quick actions, media quality and data"_s,
            u"Delivery health, alerts, and what a notification may reveal"_s,
            u"Encrypted backups, restore, storage on this device"_s,
            u"What we know, who sees you online, link previews, discovery, calls"_s,
            u"App Lock, quiet switch, post-quantum, protected chats, safety"_s,
            u"Version, updates, diagnostics, support, legal"_s }));
    // Seven copies of "false", one for each door. Adding a door means extending this count along
    // with the title and subtitle lists.
    EXPECT_EQ(field(plain, "dot"), QStringList(7, u"false"_s));

    // Both conditions hold at once, and each changes its own door: unsaved words replace the first
    // door's subtitle, the ready build's number appears in the last one's, and both get a dot.
    const QVariantList pending = SettingsHubList::doorsFor(true, 412);
    EXPECT_EQ(pending.first().toMap().value(u"subtitle"_s), u"Your recovery words are not saved yet"_s);
    EXPECT_TRUE(pending.first().toMap().value(u"dot"_s).toBool());
    EXPECT_EQ(pending.last().toMap().value(u"subtitle"_s), u"Build 412 is ready to install"_s);
    EXPECT_TRUE(pending.last().toMap().value(u"dot"_s).toBool());
}

TEST(SettingsTexts, the_hub_subtitles_in_both_forms)
{
    // The calls run while the table is being built, and the loop below only compares. For last
    // seen the first flag is whether others see you online, and it wins: (false, true) reads as
    // off although last seen itself is on.
    const struct {
        QString got;
        QString want;
    } rows[] = {
        { linkedDevicesSubtitle(0, 5), u"Up to 5 devices \u2014 a linked device shares this identity"_s },
        { linkedDevicesSubtitle(2, 5), u"2 of 5 device slots used"_s },
        { logOutSubtitle(1),
            u"Your chats stay on this device, sealed, until you sign back in \u2014 or add another account"_s },
        { logOutSubtitle(3),
            u"3 accounts on this device \u00b7 your chats stay here, sealed, until you sign back in"_s },
        { presenceSubtitle(false), u"Nobody sees you online or your last seen, and you will not see theirs either."_s },
        { lastSeenSubtitle(false, true), u"Off, because nobody sees you online."_s },
        { lastSeenSubtitle(true, true), u"People who see you online also see when you were last here."_s },
        { lastSeenSubtitle(true, false),
            u"No :Handle learns when you were last here, and you will not see theirs either."_s },
        { findabilitySubtitle({ u"+44 7700 900123"_s, u"+91 98765 43210"_s }),
            u"On \u00b7 +44 7700 900123 and +91 98765 43210 \u2014 we hold a blinded fingerprint, never the number"_s },
        { findabilitySubtitle({}), u"Off \u2014 nobody can find you by number; you can still find others"_s },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.got, row.want);
}

// Error, registered and registering each decide the line by themselves. Only an offline relay
// looks at the two flags: first whether the connection is wanted, then whether there is an
// account.
TEST(ConnectionCardStatus, the_status_line_by_relay_status_mode_and_account)
{
    using Line = ConnectionCardController::StatusLine;
    const struct {
        RelayStatus status;
        // This is the chosen mode and not a live link: offline with connected true and an account
        // reads "Connecting…", while connected false reads "Off" even with an account.
        bool connected;
        bool hasAccount;
        Line want;
    } rows[] = {
        { RelayStatus::error, true, true, { u"Couldn't register \u2014 tap Test"_s, u"danger"_s } },
        { RelayStatus::registered, true, true, { u"Registered"_s, u"success"_s } },
        { RelayStatus::registering, true, false, { u"Registering\u2026"_s, u"accent"_s } },
        { RelayStatus::offline, false, true, { u"Off"_s, u"muted"_s } },
        { RelayStatus::offline, true, false, { u"Not set up yet"_s, u"muted"_s } },
        { RelayStatus::offline, true, true, { u"Connecting\u2026"_s, u"accent"_s } },
    };
    for (const auto& row : rows) {
        const Line got = ConnectionCardController::statusLine(row.status, row.connected, row.hasAccount);
        // Text and tone are checked apart, so a failure shows whether the wording or the colour
        // role went wrong.
        EXPECT_EQ(got.text, row.want.text);
        EXPECT_EQ(got.tone, row.want.tone);
    }
}

// A reading that was never taken and one that came back false must look different: the first gives
// known false, the second known true with on false.
TEST(DeliveryHealthRows, an_empty_snapshot_reads_unknown_in_this_desktops_words_with_no_third_row)
{
    const QVariantList rows = DeliveryHealthCardController::rowsFor(DeliverySnapshot {});
    // An ASSERT, since the rows are indexed below and a shorter list would be read past its end.
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap first = rows[0].toMap();
    EXPECT_EQ(first.value(u"subtitle"_s),
        u"Your desktop decides this in its Settings \u2192 Notifications. Tap to check that Velkani is on."_s);
    EXPECT_FALSE(first.value(u"known"_s).toBool());
    const QVariantMap second = rows[1].toMap();
    EXPECT_EQ(second.value(u"title"_s), u"Runs in the notification area"_s);
    // With nothing known the row must claim neither state, so on is false as well, and it offers
    // no tap.
    EXPECT_FALSE(second.value(u"known"_s).toBool());
    EXPECT_FALSE(second.value(u"on"_s).toBool());
    EXPECT_FALSE(second.value(u"tappable"_s).toBool());

    // Here false is an answer and not a gap. The first row turns known but off, and the
    // full-screen reading now has a value, which brings in the third row.
    DeliverySnapshot off;
    off.notif = false;
    off.fsi = false;
    const QVariantList known = DeliveryHealthCardController::rowsFor(off);
    ASSERT_EQ(known.size(), 3);
    EXPECT_TRUE(known[0].toMap().value(u"known"_s).toBool());
    EXPECT_FALSE(known[0].toMap().value(u"on"_s).toBool());
    EXPECT_EQ(known[2].toMap().value(u"subtitle"_s),
        u"Not allowed on this device, so a call shows only as a notification. Tap to allow full-screen "
        u"notifications."_s);
    // Nothing opens on this desktop: the tap answers false.
    EXPECT_FALSE(DeliveryHealthCardController().open(u"notifications"_s));
}

// A stored ringtone is either a short key or a file address and display name joined by a bar. The
// label for the file form is the part after the bar, so the path never reaches the row.
TEST(NotificationsCardTexts, the_sound_rows_name_the_phones_ringtone_and_the_standard_ringback)
{
    EXPECT_EQ(NotificationsCardController::ringtoneLabel(u"velkani"_s), u"Velkani"_s);
    EXPECT_EQ(NotificationsCardController::ringtoneLabel(u"phone"_s), u"This phone\u2019s ringtone"_s);
    EXPECT_EQ(NotificationsCardController::ringtoneLabel(u"file:/home/a/Song.mp3|Song.mp3"_s), u"Song.mp3"_s);
    // For the caller tune, unset is a valid choice with its own wording, and a stored key such as
    // "chime" gets its display name.
    EXPECT_EQ(NotificationsCardController::callerTuneLabel(std::nullopt), u"Standard ringback"_s);
    EXPECT_EQ(NotificationsCardController::callerTuneLabel(u"chime"_s), u"Chime"_s);
}

TEST(AppLockCardTexts, the_pin_row_reads_set_an_older_length_or_not_set)
{
    const struct {
        bool set;
        // The length of the PIN in question. A PIN that is set but has 4 digits does not read as
        // "Set"; the row asks for a new one instead.
        int digits;
        QString subtitle;
    } cases[] = {
        { true, 6, u"Set \u00b7 6 digits, also asked for on a new device"_s },
        { true, 4, u"PINs are now 6 digits \u00b7 tap to choose yours"_s },
        { false, 6, u"Not set \u00b7 6 digits of your own, not the device\u2019s passcode"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLockCardController::pinSubtitleFor(c.set, c.digits), c.subtitle) << c.digits;
}

TEST(ViewOnceRevealTime, the_typed_time_is_above_zero_within_an_hour_with_seconds_under_a_minute)
{
    const struct {
        const char* minutes;
        const char* seconds;
        // An empty optional means the typed time is refused, which keeps refusal apart from any
        // number of seconds.
        std::optional<qint64> want;
    } rows[] = {
        { "0", "0", std::nullopt },
        { "", "", std::nullopt },
        { "60", "00", 3600 },
        { "60", "01", std::nullopt },
        { "1", "60", std::nullopt },
        { "", "45", 45 },
        { " 2 ", "", 120 },
        { "1", "30", 90 },
    };
    // The upper limit is inclusive: 60:00 is 60 × 60 = 3600 and passes, 60:01 is refused. 1:60 is
    // refused too, although 120 seconds would fit, because the seconds field must stay below 60.
    // Spaces around a number are ignored, so " 2 " minutes count as 120.
    for (const auto& row : rows)
        EXPECT_EQ(
            ViewOnceRevealController::typedSeconds(QString::fromLatin1(row.minutes), QString::fromLatin1(row.seconds)),
            row.want)
            << row.minutes << ":" << row.seconds;
}

TEST(StatusEditorChips, blank_history_entries_and_used_suggestions_are_left_out)
{
    // With no history, all eight built-in suggestions are offered.
    EXPECT_EQ(StatusEditorController::suggestionsBeside({}).size(), 8);
    // The blank entry is dropped and the others keep their order.
    const QStringList earlier = StatusEditorController::earlierOf({ u"   "_s, u"Free to talk"_s, u"home"_s });
    EXPECT_EQ(earlier, (QStringList { u"Free to talk"_s, u"home"_s }));
    // "Free to talk" is one of the eight, so showing it again beside the history would double the
    // chip; 8 − 1 leaves 7. "home" matches none of them and removes nothing.
    const QStringList left = StatusEditorController::suggestionsBeside(earlier);
    EXPECT_EQ(left.size(), 7);
    EXPECT_FALSE(left.contains(u"Free to talk"_s));
    EXPECT_EQ(StatusEditorController::maxLength(), 140);
}

TEST(ProfilePictureTexts, seen_by_and_view_times_round_down)
{
    EXPECT_EQ(ProfilePictureController::seenByText(0), u"Not seen by anyone yet"_s);
    EXPECT_EQ(ProfilePictureController::seenByText(1), u"Seen by 1 contact"_s);
    EXPECT_EQ(ProfilePictureController::seenByText(3), u"Seen by 3 contacts"_s);
    // A fixed time in milliseconds stands in for the clock, so the results do not depend on when
    // the test runs.
    constexpr qint64 now = 1'800'000'000'000;
    constexpr qint64 second = 1000, minute = 60 * second, hour = 60 * minute;
    // Each unit is cut down and never rounded up: 47 hours is one full day and reads "1d ago", 49
    // hours reads "2d ago". The negative row is a view dated five minutes in the future, as when
    // two clocks disagree, and it reads "just now" rather than a negative age.
    const struct {
        qint64 ago;
        const char* want;
    } rows[] = {
        { 59 * second, "just now" },
        { 61 * second, "1m ago" },
        { 61 * minute, "1h ago" },
        { 47 * hour, "1d ago" },
        { 49 * hour, "2d ago" },
        { -5 * minute, "just now" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ProfilePictureController::viewAgo(now, now - row.ago), QString::fromLatin1(row.want)) << row.ago;
}

TEST(ProfilePictureTexts, a_picked_photo_is_scaled_to_the_pickers_limit)
{
    // Twice the allowed width, so the expected result is exactly half on both sides: 3200 × 2000
    // becomes 1600 × 1000 with the proportions kept.
    QImage big(3200, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    QByteArray png;
    // The buffer writes into png and does not own it, so png is declared first and outlives it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "PNG"));
    const std::optional<QByteArray> picked = ProfilePictureController::pickedPhoto(png);
    // Checked with ASSERT because the next line dereferences the optional.
    ASSERT_TRUE(picked);
    const QImage out = QImage::fromData(*picked, "JPEG");
    EXPECT_EQ(out.size(), QSize(1600, 1000));
    // Bytes that cannot be decoded as an image give no photo at all, not an empty one.
    EXPECT_EQ(ProfilePictureController::pickedPhoto("not a picture"), std::nullopt);
}

} // namespace
} // namespace velkani::test
