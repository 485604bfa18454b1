/*
 * Starts a local relay on loopback for each test, hands out channels pointed at it, and collects
 * both sides of the traffic. Channel and lane events arrive through listeners in `events` and
 * `laneEvents`, while frames and socket openings are read back from the server's own log. Tests
 * alternate `advance`, which moves the manual clock, with `until`, which lets real socket traffic
 * catch up.
 */
#include "tests/net/relay/relay_channel_fixture.h"

#include "app/net/relay/velkani_http.h"
#include "tests/net/net_fixture.h"

namespace velkani::test {

void RelayChannelFixture::SetUp()
{
    RelayNetSettings settings;
    settings.builtinFallbacks = {};
    VelkaniHttp::configure(std::move(settings));
    accounts.add(QStringLiteral("tok a/+"), QStringLiteral("acct-a"));
    accounts.add(QStringLiteral("tok-b"), QStringLiteral("acct-b"));
    routes = &relay::registerLiveRoutes(server, queue, accounts, pow);
    relay::registerPowRoute(server, pow);
    // The port comes from the listen call, so `baseUrl` and `channel` are usable only after this
    // line; zero counts as failure.
    port = server.listen(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);
}

void RelayChannelFixture::TearDown()
{
    subscriptions.clear();
    laneSubscriptions.clear();
    VelkaniHttp::configure({});
}

QUrl RelayChannelFixture::baseUrl() const
{
    // The path is a decoy: tests find the live frames under `/socket/websocket`, so the channel
    // must replace it.
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/ignored/path"));
}

std::unique_ptr<RelayChannel> RelayChannelFixture::channel(const QString& account)
{
    // Any account other than `acct-a` gets `tok-b`. The first token holds a space, a slash and a
    // plus, characters that need care inside a URL.
    const QString token = account == u"acct-a" ? QStringLiteral("tok a/+") : QStringLiteral("tok-b");
    return std::make_unique<RelayChannel>(baseUrl(), account, token);
}

void RelayChannelFixture::record(RelayChannel& channel)
{
    subscriptions.push_back(channel.events().listen([this](const RelayEvent& e) { events.push_back(e); }));
}

void RelayChannelFixture::record(SealedLane& lane)
{
    laneSubscriptions.push_back(lane.events().listen([this](const QString& e) { laneEvents.append(e); }));
}

std::vector<Json> RelayChannelFixture::framesIn(const QString& path) const
{
    std::vector<Json> out;
    for (const Json& line : server.logOf(QStringLiteral("ws_frame"))) {
        // The log keeps a frame's text as a string, so it needs a second parse; binary frames are
        // left out.
        if (line["dir"] == "in" && line["path"] == path.toStdString() && line["type"] == "text")
            out.push_back(Json::parse(line["text"].get<std::string>()));
    }
    return out;
}

std::vector<Json> RelayChannelFixture::framesInOf(const QString& path, const std::string& event) const
{
    std::vector<Json> out;
    for (Json& frame : framesIn(path)) {
        if (frame[3] == event)
            out.push_back(std::move(frame));
    }
    return out;
}

size_t RelayChannelFixture::opens(const QString& path) const
{
    size_t n = 0;
    for (const Json& line : server.logOf(QStringLiteral("ws_open")))
        n += line["path"] == path.toStdString() ? 1 : 0;
    return n;
}

bool RelayChannelFixture::until(const std::function<bool()>& done)
{
    return spinUntil(done);
}

void RelayChannelFixture::advance(std::chrono::milliseconds by)
{
    clock.advance(by);
    // A single pass runs what the timers queued, but a round trip to the relay may need more,
    // hence `until` afterwards.
    QCoreApplication::processEvents();
}

size_t RelayChannelFixture::eventsOf(RelayEventType type) const
{
    return ofType(type).size();
}

std::vector<RelayEvent> RelayChannelFixture::ofType(RelayEventType type) const
{
    std::vector<RelayEvent> out;
    for (const RelayEvent& e : events) {
        if (e.type == type)
            out.push_back(e);
    }
    return out;
}

} // namespace velkani::test
