/*
 * Tests the device's region, the translated word for the device, the arbiter that lets one player
 * play at a time, and the text table. The region tests put a fake host at one end of a channel
 * pipe, load from the other end and then read the stored country. Region, language and arbiter are
 * process-wide, so the tests put the first two back and leave the arbiter without a holder.
 */
#include "app/l10n/device_region.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/lang.h"
#include "app/l10n/playback_arbiter.h"
#include "channels/method_channel.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velkani;
using namespace std::chrono_literals;
using velkani::test::await;

namespace {

// The host's end answers "region" with a fixed value, or never when none.
struct Host {
    // Must stay above channel, which is built from it: members are initialised in the order they
    // are declared.
    channels::ChannelPipe pipe;
    channels::MethodChannel channel { pipe.hostEnd(), QStringLiteral("velkani/screen_security") };

    explicit Host(std::optional<channels::EncodableValue> answer)
    {
        // The answer is captured by value. When there is none, reply is simply not called and the
        // caller is left waiting.
        channel.setHandler([answer](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
            if (call.method == u"region" && answer)
                reply(channels::MethodResult::success(*answer));
        });
    }
};

// The fallback a load should reach when the host's answer is unusable, worked out from the system
// locale so that the test holds on machines of differing regions.
std::optional<QString> localeCountry()
{
    const auto territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    return QLocale::territoryToCode(territory);
}

} // namespace

TEST(DeviceRegion, host_answer_is_trimmed_and_upper_cased_or_else_the_locale_decides)
{
    // " de " becomes "DE", while "DEU" is too long and "1A" has a digit, so both give way to the
    // locale. A default EncodableValue is a reply holding null; std::nullopt means no reply at
    // all, which ends only by the time limit.
    const struct {
        const char* name;
        std::optional<channels::EncodableValue> answer;
        std::optional<QString> country;
    } rows[] = {
        { "blanks and lower case", channels::EncodableValue(QStringLiteral(" de ")), QStringLiteral("DE") },
        { "three letters", channels::EncodableValue(QStringLiteral("DEU")), localeCountry() },
        { "digit", channels::EncodableValue(QStringLiteral("1A")), localeCountry() },
        { "null", channels::EncodableValue(), localeCountry() },
        { "no answer", std::nullopt, localeCountry() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this an earlier row's good answer would survive a bad one, as the next test
        // shows.
        DeviceRegion::reset();
        test::ManualClock clock;
        Host host(row.answer);
        QObject scope; // the advance below must not outlive this row's clock
        // Silence ends with the time limit, which the manual clock passes.
        QTimer::singleShot(50, &scope, [&] { clock.advance(std::chrono::milliseconds(800)); });
        // Waiting has to run the event loop, or the timer that moves the clock past the limit
        // would not fire for the silent host.
        await(DeviceRegion::load(host.pipe.appEnd()));
        EXPECT_EQ(DeviceRegion::country(), row.country);
    }
    DeviceRegion::reset();
}

TEST(DeviceRegion, a_bad_later_answer_keeps_the_earlier_good_one)
{
    DeviceRegion::reset();
    Host good(channels::EncodableValue(QStringLiteral("fr")));
    await(DeviceRegion::load(good.pipe.appEnd()));
    Host bad(channels::EncodableValue(QStringLiteral("FRA")));
    await(DeviceRegion::load(bad.pipe.appEnd()));
    // The rejected "FRA" neither clears the stored value nor brings in the locale's country.
    EXPECT_EQ(DeviceRegion::country(), u"FR");
    DeviceRegion::reset();
}

TEST(DeviceWord, is_the_translated_word_device)
{
    EXPECT_EQ(kPhone(), u"device");
    Lang::instance().use(LangPack::parse(QStringLiteral(R"({"code":"de","strings":{"device":"Gerät"}})"), {}));
    // kPhone is called anew, so it gives the word of the language in use at that moment and not
    // one fixed at start.
    EXPECT_EQ(kPhone(), QStringLiteral("Ger\u00E4t"));
    Lang::instance().use(nullptr);
}

TEST(PlaybackArbiter, only_one_player_plays_and_a_throwing_stop_is_ignored)
{
    PlaybackArbiter& arbiter = PlaybackArbiter::instance();
    int a = 0, b = 0;
    // Only the addresses matter: they tell the owners apart, and the equal values play no part.
    const int ownerA = 0, ownerB = 0;
    arbiter.claim("voice", &ownerA, [&] { ++a; });
    arbiter.claim("video", &ownerB, [&] { ++b; });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(arbiter.holder(), &ownerB);
    // A new claim by the same owner swaps the stop callback without running the old one: b stays 0
    // here, and stopAll later makes it 10, not 11.
    arbiter.claim("video", &ownerB, [&] { b += 10; });
    EXPECT_EQ(b, 0);
    arbiter.release(&ownerA); // not the holder
    EXPECT_EQ(arbiter.holder(), &ownerB);
    arbiter.stopAll();
    EXPECT_EQ(b, 10);
    EXPECT_EQ(arbiter.holder(), nullptr);
    arbiter.stopAll(); // nothing plays: nothing runs

    arbiter.claim("call", &ownerA, [] { throw std::runtime_error("player gone"); });
    // The first player's stop throws inside this claim, yet the new owner still takes over. Its
    // own callback throws an int, so the stopAll below has to swallow more than std::exception.
    EXPECT_NO_THROW(arbiter.claim("voice", &ownerB, [] { throw 1; }));
    EXPECT_EQ(arbiter.holder(), &ownerB);
    EXPECT_NO_THROW(arbiter.stopAll());
    EXPECT_EQ(arbiter.holder(), nullptr);

    arbiter.claim("voice", &ownerA, [&] { ++a; });
    arbiter.release(&ownerA);
    arbiter.stopAll();
    EXPECT_EQ(a, 1); // a released player is never asked to stop
}

TEST(L10nTable, keys_give_english_text_and_locales_lead_with_english)
{
    EXPECT_EQ(L10n::t(QStringLiteral("nav_chats")), u"Chats");
    EXPECT_EQ(L10n::t(QStringLiteral("contact_added")), u":Handle added");
    // An unknown key comes back as its own text.
    EXPECT_EQ(L10n::t(QStringLiteral("no_such_key")), u"no_such_key");
    // English leads the list, so asking for it must not add it twice.
    EXPECT_EQ(L10n::supportedLocales(QStringLiteral("en")).size(), 1);
    const auto de = L10n::supportedLocales(QStringLiteral("de"));
    ASSERT_EQ(de.size(), 2);
    EXPECT_EQ(de[0].language(), QLocale::English);
    EXPECT_EQ(de[1].language(), QLocale::German);
}
