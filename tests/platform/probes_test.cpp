/*
 * Checks the app's answers about its device: whether calls can ring and messages arrive, the power
 * state, and the phone services that have fixed answers on a desktop. No host is involved. The
 * snapshots are filled in by hand, one field after another, so each expectation rests on the
 * fields set before it in the same test. Optional fields left empty mean "unknown", which is kept
 * apart from a plain no throughout. The notification sound is shared state outside the snapshots
 * and decides which message channel they look at.
 */
#include "app/desktop/push_service.h"
#include "app/platform/delivery_health.h"
#include "app/platform/phone_services.h"
#include "app/platform/platform_errors.h"
#include "app/platform/platform_kind.h"
#include "app/platform/power_info.h"
#include "app/social/discovery/address_book_bridge.h"
#include "tests/support/await.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

TEST(DeliveryHealth, the_empty_snapshot_of_this_host_reports_nothing_blocked)
{
    const DeliverySnapshot snapshot = DeliveryHealth::check();
    EXPECT_EQ(snapshot.mutedChannel(), std::nullopt);
    EXPECT_EQ(snapshot.ringBlocker(), std::nullopt);
    EXPECT_EQ(snapshot.backgroundOk(), std::nullopt);
    EXPECT_FALSE(snapshot.notificationsOff());
    // These four entries are written as null even when unknown; the other fields are left out of
    // the log until they have a value.
    EXPECT_EQ(
        snapshot.toLog(), (Json { { "notif", nullptr }, { "muted", nullptr }, { "bg", nullptr }, { "fsi", nullptr } }));
    EXPECT_FALSE(DeliveryHealth::openRingFix(u"dnd"_s));
    EXPECT_FALSE(DeliveryHealth::openFullScreenIntentSettings());
}

TEST(DeliveryHealth, ring_blocker_takes_the_first_reason_in_order)
{
    DeliverySnapshot s;
    s.notif = true;
    // An importance of 3 is too low to ring and 4 is enough. The full-screen switch is already off
    // here, yet "channel" is named, so the channel comes first and "fsi" shows only once the
    // importance is raised.
    s.ringImp = 3;
    s.fsi = false;
    EXPECT_EQ(s.ringBlocker(), u"channel"_s);
    s.ringImp = 4;
    EXPECT_EQ(s.ringBlocker(), u"fsi"_s);
    s.ringImp.reset();
    s.channels.insert(DeliveryHealth::kRingChannel, 2); // the channel map stands in for "ring_imp"
    EXPECT_EQ(s.ringBlocker(), u"channel"_s);
    s.channels.clear();
    s.fsi = true;
    s.oemOk = false;
    EXPECT_EQ(s.ringBlocker(), u"oem"_s);
    s.oemOk = true;
    s.dndb = true;
    EXPECT_EQ(s.ringBlocker(), u"dnd"_s);
    // Do Not Disturb still blocks as well, so this shows that notifications being off goes ahead
    // of it. Once that field is unknown again, "dnd" comes back.
    s.notif = false;
    EXPECT_EQ(s.ringBlocker(), u"notif"_s);
    s.notif.reset(); // unknown is no blocker
    EXPECT_EQ(s.ringBlocker(), u"dnd"_s);
}

TEST(DeliveryHealth, muted_channels_and_background_follow_the_sound_channel)
{
    // With a sound file chosen, messages use a channel with a name of its own, so a muted base
    // channel no longer counts.
    PushService::setNotifySound(u"file:/music/ding.wav|Ding"_s);
    const QString messages = DeliveryHealth::messageChannel();
    EXPECT_TRUE(messages.startsWith(u"velkani_messages_s"));
    DeliverySnapshot s;
    s.channels.insert(u"velkani_messages"_s, 0); // the base channel is not the one in use
    s.channels.insert(DeliveryHealth::kCallsChannel, 0);
    EXPECT_EQ(s.mutedChannel(), DeliveryHealth::kCallsChannel);
    EXPECT_FALSE(s.notificationsOff());
    // Calls are still muted too, so the message channel is the first to be named. It alone decides
    // notificationsOff(), which stayed false while only calls were muted.
    s.channels.insert(messages, 0);
    EXPECT_EQ(s.mutedChannel(), messages);
    EXPECT_TRUE(s.notificationsOff());
    // Goes back to the plain channel name, and leaves the shared sound setting so for the tests
    // that follow.
    PushService::setNotifySound(u"phone"_s);
    EXPECT_EQ(DeliveryHealth::messageChannel(), u"velkani_messages"_s);

    // Three steps on the same snapshot: a disabled login start means no background, an available
    // bar makes up for it, and a wake status with both flags false turns the answer to no again.
    s.login = u"disabled"_s;
    EXPECT_EQ(s.backgroundOk(), false);
    s.bar = u"available"_s;
    EXPECT_EQ(s.backgroundOk(), true);
    s.wake = WakeStatus { u"xiaomi"_s, u"xiaomi"_s, false, false };
    EXPECT_EQ(s.backgroundOk(), false);
    s.ringImp = 5;
    s.dnd = 1;
    const Json log = s.toLog();
    EXPECT_EQ(log["bg"], false);
    EXPECT_EQ(log["ring_imp"], 5);
    EXPECT_EQ(log["dnd"], 1);
    EXPECT_EQ(log["bar"], "available");
    EXPECT_FALSE(log.contains("oem"));
}

TEST(DeliveryHealth, ring_asks_name_the_vendors_switches)
{
    EXPECT_EQ(DeliveryHealth::ringAsk(u"notif"_s, {})->button, u"Turn on"_s);
    EXPECT_EQ(DeliveryHealth::ringAsk(u"dnd"_s, {})->title, u"Do Not Disturb is on"_s);
    EXPECT_EQ(DeliveryHealth::ringAsk(u"other"_s, {}), std::nullopt);
    EXPECT_TRUE(DeliveryHealth::ringAsk(u"oem_check"_s, u"huawei"_s)
                    ->body.startsWith(u"This phone has its own switches for lock-screen notifications and banners. "));
    EXPECT_TRUE(DeliveryHealth::ringAsk(u"oem_check"_s, u"acme"_s)
                    ->body.contains(u"switches for showing on the lock screen and pop-up windows. Velkani"));
}

TEST(PowerInfo, summary_shows_only_known_parts_and_always_the_thermal_state)
{
    EXPECT_EQ(PowerInfo::summary(PowerInfo::read()), u"Not available on this device"_s);
    // An empty reading is not the same as no reading: it still gives the thermal part, while
    // read() on this host gives the sentence above.
    EXPECT_EQ(PowerInfo::summary(Json::object()), u"thermal: n/a"_s);
    // A level of -1 means unknown and is left out, and so is a charger that is not connected.
    EXPECT_EQ(PowerInfo::summary(Json { { "level", -1 }, { "charging", false } }), u"thermal: n/a"_s);
    // The level is cut to whole percent, 57.9 to 57, while the temperature is rounded to one
    // decimal, 36.46 to 36.5.
    EXPECT_EQ(PowerInfo::summary(Json { { "level", 57.9 }, { "charging", true }, { "saver", true },
                  { "thermal", "fair" }, { "tempC", 36.46 } }),
        u"57% · charging · OS power saver on · thermal: fair · 36.5 °C"_s);
}

TEST(PhoneServices, answer_their_fixed_desktop_values)
{
    EXPECT_TRUE(PlatformKind::isDesktop());
    EXPECT_TRUE(PlatformKind::hasCallRecorder());
    EXPECT_EQ(PlatformKind::callRecordingExt(), u".wav");
    EXPECT_EQ(PlatformKind::callRecordingContentType(), u"audio/wav");
    EXPECT_FALSE(BiometricAuth::hasBiometrics());
    EXPECT_FALSE(BiometricAuth::authenticate(u"unlock"_s, true));
    EXPECT_FALSE(PasskeyBridge::supported());
    // The error must come out through the await as its own type. An assertion that returns at all
    // is reported as a failure, since otherwise the test would pass without checking anything.
    try {
        test::await(PasskeyBridge::assertion(QByteArray("c"), QByteArray("s")));
        ADD_FAILURE() << "a passkey assertion cannot succeed here";
    } catch (const MissingHandlerError& error) {
        EXPECT_STREQ(error.what(), "velkani/passkey is iOS/Android-only");
    }
    EXPECT_TRUE(Keyguard::dismiss());
    EXPECT_EQ(SeedVault::peek(), std::nullopt);
    EXPECT_EQ(TelephonyBridge::readSims().state, SimReadState::unsupported);
    EXPECT_TRUE(TelephonyBridge::readSims().sims.empty());
    EXPECT_FALSE(AddressBookBridge::instance().supported());
    EXPECT_TRUE(AddressBookBridge::instance().entries().empty());
    EXPECT_EQ(AddressBookBridge::instance().setRows(Json::array()), (Json { { "status", "unsupported" } }));
}

} // namespace
} // namespace velkani
