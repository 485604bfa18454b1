// The relay connection factory: resolver race, fallback addresses, rescue
// after interception, suspect hosts. Distinct loopback addresses play the
// resolved (127.0.0.2) and fallback (127.0.0.3) addresses of "relay.test".

#include "app/net/relay/velkani_http.h"
#include "app/net/transport/reachability.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// Sends real HTTPS requests through VelkaniHttp to relay servers on loopback addresses, while a
// scripted resolver decides what "relay.test" resolves to. A fixture test sets the resolver mode,
// and sometimes a second server or another port, then sends health() and judges the outcome by the
// response or NetError and by the diagnostic events logged after a mark. The configuration is
// static state of VelkaniHttp, so SetUp installs it and TearDown replaces it with an empty one.
// The last test calls the error ranking directly, without any network.
const QHostAddress kResolved(QStringLiteral("127.0.0.2"));
const QHostAddress kFallback(QStringLiteral("127.0.0.3"));

class RelayRace : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port. The URL carries a single port for whichever address
    // wins, so an imposter server must later bind this same number on its own address.
    void SetUp() override
    {
        const auto& certs = test::TestCerts::get();
        fallback.addStandardRoutes();
        port = fallback.listen(kFallback, 0, certs.relay);
        ASSERT_NE(port, 0);
        configure(HostAddressMap { { QStringLiteral("relay.test"), { kFallback.toString() } } });
        Reachability::instance().noteJoined();
    }
    void TearDown() override { VelkaniHttp::configure({}); }

    // Replaces the whole configuration, so a test can call it again with another fallback list.
    // The settings hold a raw pointer to the fixture's resolver, which is why TearDown must
    // configure again before the fixture is destroyed.
    void configure(HostAddressMap fallbacks)
    {
        RelayNetSettings settings;
        settings.resolver = &resolver;
        settings.builtinFallbacks = std::move(fallbacks);
        settings.trust.extraCa = { test::TestCerts::get().ca };
        VelkaniHttp::configure(std::move(settings));
    }

    // Reads port at the time of the call, so a test that assigns port first redirects its later
    // requests.
    HttpRequest health() const
    {
        HttpRequest request;
        request.url
            = QUrl(QStringLiteral("https://relay.test:") + QString::number(port) + QStringLiteral("/api/health"));
        return request;
    }

    // Counts accumulate from the mark, so a later check with the same mark also sees the events of
    // earlier requests in that test.
    static std::vector<DiagEvent> relayEvents(size_t mark, const QString& action)
    {
        std::vector<DiagEvent> out;
        for (const DiagEvent& e : test::eventsOf(QStringLiteral("relay"), mark)) {
            if (e.action == action)
                out.push_back(e);
        }
        return out;
    }

    test::ScriptedResolver resolver;
    relay::RelayServer fallback;
    quint16 port = 0;
};

TEST_F(RelayRace, resolver_time_out_connects_through_the_fallback_and_keeps_racing_it_for_30_minutes)
{
    test::ManualClock clock;
    resolver.mode = test::ScriptedResolver::Mode::hang;
    const size_t mark = test::logMark();
    auto first = VelkaniHttp::client().send(health());
    // The request has to be started before the clock moves and awaited after it. The resolver
    // hangs, so the wait ends only once the manual clock has run past the resolver's time limit.
    clock.advance(4s);
    HttpResponse response = await(std::move(first));
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(await(response.readAll()), R"({"ok":true})");

    const auto fallbacks = relayEvents(mark, QStringLiteral("dns_fallback"));
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].data->dump(), R"({"host":"relay.test","race":1})");
    const auto wins = relayEvents(mark, QStringLiteral("fallback_win"));
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].data->dump(), R"({"host":"relay.test","ip":"127.0.0.3"})");
    EXPECT_TRUE(Reachability::instance().dnsBypassWin());
    EXPECT_TRUE(VelkaniHttp::isSuspect(QStringLiteral("relay.test")));
    EXPECT_EQ(fallback.logOf(QStringLiteral("http")).at(0)["headers"]["host"], "relay.test:" + std::to_string(port));

    // Ten minutes later the resolver answers an address that refuses: the
    // fallback races alongside it from the start and wins.
    resolver.mode = test::ScriptedResolver::Mode::answer;
    resolver.addresses = { kResolved };
    clock.advance(10min);
    EXPECT_EQ(await(VelkaniHttp::client().send(health())).status(), 200);
    // Still one event in total since the mark: the second request raced the fallback because the
    // host was suspect, not because the resolver failed again.
    EXPECT_EQ(relayEvents(mark, QStringLiteral("dns_fallback")).size(), 1u);
    EXPECT_TRUE(relayEvents(mark, QStringLiteral("dns_rescue")).empty());

    // Past 30 minutes the mark has expired and a refusal is not rescued.
    clock.advance(21min);
    // The clock is now 31 minutes past the first win but only 21 past the second, so winning again
    // while suspect must not have renewed the mark.
    EXPECT_FALSE(VelkaniHttp::isSuspect(QStringLiteral("relay.test")));
    try {
        await(VelkaniHttp::client().send(health()));
        FAIL() << "the refusal was rescued";
    } catch (const NetError& error) {
        EXPECT_STREQ(error.what(), "connection refused");
    }
}

TEST_F(RelayRace, wrong_certificate_on_the_resolved_address_is_rescued_through_the_fallback)
{
    relay::RelayServer imposter;
    imposter.addStandardRoutes();
    // The same port can be bound twice because the two servers use different loopback addresses.
    ASSERT_EQ(imposter.listen(kResolved, port, test::TestCerts::get().imposter), port);
    resolver.addresses = { kResolved };
    const size_t mark = test::logMark();
    EXPECT_EQ(await(VelkaniHttp::client().send(health())).status(), 200);

    const auto rescues = relayEvents(mark, QStringLiteral("dns_rescue"));
    ASSERT_EQ(rescues.size(), 1u);
    EXPECT_EQ(rescues[0].data->dump(), R"({"host":"relay.test","why":"tls","race":1})");
    const auto wins = relayEvents(mark, QStringLiteral("rescue_win"));
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ((*wins[0].data)["ip"], "127.0.0.3");
    // The handshake fails before any HTTP is written, so the request itself reaches the fallback
    // alone, and just once.
    EXPECT_TRUE(imposter.logOf(QStringLiteral("http")).empty());
    EXPECT_EQ(fallback.logOf(QStringLiteral("http")).size(), 1u);
    EXPECT_TRUE(VelkaniHttp::isSuspect(QStringLiteral("relay.test")));
}

TEST_F(RelayRace, fallback_with_a_certificate_for_another_name_is_refused)
{
    relay::RelayServer imposter;
    const quint16 other
        = imposter.listen(QHostAddress(QStringLiteral("127.0.0.4")), 0, test::TestCerts::get().imposter);
    port = other;
    configure(HostAddressMap { { QStringLiteral("relay.test"), { QStringLiteral("127.0.0.4") } } });
    resolver.mode = test::ScriptedResolver::Mode::fail;
    try {
        await(VelkaniHttp::client().send(health()));
        FAIL() << "an imposter certificate was accepted";
    } catch (const NetError& error) {
        EXPECT_TRUE(error.isTls()) << error.what();
    }
    EXPECT_TRUE(imposter.logOf(QStringLiteral("http")).empty());
}

TEST_F(RelayRace, refusal_on_every_address_reaches_the_caller_without_a_rescue)
{
    port = test::closedPort();
    resolver.addresses = { kResolved };
    const size_t mark = test::logMark();
    try {
        await(VelkaniHttp::client().send(health()));
        FAIL() << "no error";
    } catch (const NetError& error) {
        EXPECT_STREQ(error.what(), "connection refused");
    }
    // A refusal does not count as interception, so neither a fallback nor a rescue event may be
    // logged and the host stays unsuspected.
    EXPECT_TRUE(test::eventsOf(QStringLiteral("relay"), mark).empty());
    EXPECT_FALSE(VelkaniHttp::isSuspect(QStringLiteral("relay.test")));
}

TEST_F(RelayRace, announced_frontends_come_first_and_join_the_builtin_list_without_duplicates)
{
    VelkaniHttp::applyFrontends(
        { { QStringLiteral("Relay.Test"), { QStringLiteral("127.0.0.5"), kFallback.toString() } } });
    resolver.mode = test::ScriptedResolver::Mode::fail;
    const size_t mark = test::logMark();
    EXPECT_EQ(await(VelkaniHttp::client().send(health())).status(), 200);
    const auto fallbacks = relayEvents(mark, QStringLiteral("dns_fallback"));
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ((*fallbacks[0].data)["race"], 2);
}

// Position matters only when neither a TLS error nor a reset is present: tls wins from third place
// and reset from first or second, while { refused, timeout } yields the timeout because it came
// last. An empty list still produces a usable error.
TEST(RelayRaceError, prefers_tls_then_reset_then_the_last_error)
{
    using K = NetError::Kind;
    const NetError refused = NetError::of(K::Refused), reset = NetError::of(K::Reset),
                   timeout = NetError::of(K::TimedOut), tls = NetError::tls(QStringLiteral("bad name"));
    EXPECT_STREQ(VelkaniHttp::raceError({}).what(), "relay connect failed");
    EXPECT_STREQ(VelkaniHttp::raceError({ refused, reset, tls, timeout }).what(), tls.what());
    EXPECT_STREQ(VelkaniHttp::raceError({ refused, reset, timeout }).what(), reset.what());
    EXPECT_STREQ(VelkaniHttp::raceError({ reset, refused, timeout }).what(), reset.what());
    EXPECT_STREQ(VelkaniHttp::raceError({ refused, timeout }).what(), timeout.what());
    // These two kinds are the ones that justify a rescue, which is why the wrong certificate above
    // is rescued and the plain refusal is not.
    EXPECT_TRUE(VelkaniHttp::hijackShaped(tls));
    EXPECT_TRUE(VelkaniHttp::hijackShaped(reset));
    EXPECT_FALSE(VelkaniHttp::hijackShaped(refused));
    EXPECT_FALSE(VelkaniHttp::hijackShaped(timeout));
}

} // namespace
} // namespace velkani
