#pragma once

// The live channel and the sealed lane against the local relay's live routes
// on loopback, with the manual clock driving every timer.

#include "app/net/relay/relay_channel.h"
#include "app/net/relay/sealed_lane.h"
#include "relay/account_lookup.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

namespace velkani::test {

class RelayChannelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QUrl baseUrl() const;
    std::unique_ptr<RelayChannel> channel(const QString& account = QStringLiteral("acct-a"));
    // Collects every event of the channel.
    void record(RelayChannel& channel);
    void record(SealedLane& lane);

    // Frames the relay received on `path`, decoded, oldest first.
    std::vector<Json> framesIn(const QString& path) const;
    std::vector<Json> framesInOf(const QString& path, const std::string& event) const;
    size_t opens(const QString& path) const;
    // Spins the event loop until the condition holds (time on the manual clock stands still).
    static bool until(const std::function<bool()>& done);
    void advance(std::chrono::milliseconds by);
    size_t eventsOf(RelayEventType type) const;
    std::vector<RelayEvent> ofType(RelayEventType type) const;

    ManualClock clock;
    relay::RelayServer server;
    relay::MemoryItemQueue queue;
    relay::MemoryAccountLookup accounts;
    relay::RelayPow pow;
    relay::LiveRoutes* routes = nullptr;
    quint16 port = 0;
    std::vector<RelayEvent> events;
    QStringList laneEvents;
    std::vector<Broadcast<RelayEvent>::Subscription> subscriptions;
    std::vector<Broadcast<QString>::Subscription> laneSubscriptions;
};

} // namespace velkani::test
