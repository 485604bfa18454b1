/*
 * Finds out how far the network reaches by sending small GETs and looking only at their status.
 * The diagnosis asks endpoints one after another and stops at the first that answers, so its
 * verdict depends on the order of the questions. The quality measurement repeats the relay's
 * health request and condenses the times. Both go through statusOf(), which turns exceptions into
 * an empty result.
 */
#include "app/net/transport/reach_probe.h"

#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_limits.h"
#include "app/net/transport/resolver.h"
#include "app/util/clock.h"

#include <algorithm>
#include <array>

namespace velkani {
namespace {

// Drops one trailing slash, so that appending "/api/health" to "base/" does not give
// "base//api/health".
QString withoutSlash(QString base)
{
    if (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// One GET on a fresh client over `connections` (null: plain ones); its
// status, or none on any failure.
QCoro::Task<std::optional<int>> statusOf(
    QString url, std::chrono::milliseconds limit, std::shared_ptr<ConnectionFactory> connections = nullptr)
{
    if (!connections)
        connections = std::make_shared<DirectConnectionFactory>(Resolver::system());
    // Each call has its own client, so a later call cannot reuse a connection that an earlier
    // client kept.
    HttpClient client(std::move(connections), limit);
    HttpRequest request;
    request.url = QUrl(url);
    request.timeout = limit;
    try {
        HttpResponse response = co_await client.send(request);
        // Only the status is taken; the body is not read here.
        const int status = response.status();
        co_return status;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

bool isAnswer(const std::optional<int>& status)
{
    // A 302 counts as an answer, a 404 or 500 does not, and neither does a missing status.
    return status && *status >= 200 && *status <= 399;
}

} // namespace

ProbeTargets ProbeTargets::deployed()
{
    const Deployment& d = Deployment::current();
    return { d.webOrigin, d.probeConnectivity, d.probeTrace };
}

QCoro::Task<bool> ReachProbe::answers(QString url, std::chrono::milliseconds limit)
{
    const std::optional<int> status = co_await statusOf(url, limit);
    co_return isAnswer(status);
}

// The probes run in sequence, each with its own limit: if every one runs to its limit, the verdict
// takes about 6 + 5 + 5 + 5 = 21 seconds.
QCoro::Task<ReachVerdict> ReachProbe::diagnose(QString relayBase, ProbeTargets targets)
{
    const QString health = withoutSlash(relayBase) + QStringLiteral("/api/health");
    if (co_await answers(health, net_limits::kProbeRelay))
        co_return ReachVerdict::relayOk;
    const QString robots = withoutSlash(targets.webOrigin) + QStringLiteral("/robots.txt");
    if (co_await answers(robots, net_limits::kProbeOther))
        co_return ReachVerdict::relayDown;
    const QString check = withoutSlash(targets.connectivity) + QStringLiteral("/generate_204");
    if (co_await answers(check, net_limits::kProbeOther))
        co_return ReachVerdict::likelyBlocked;
    // A second public endpoint is asked so that one of them being down is not read as having no
    // network.
    const QString trace = withoutSlash(targets.trace) + QStringLiteral("/cdn-cgi/trace");
    if (co_await answers(trace, net_limits::kProbeOther))
        co_return ReachVerdict::likelyBlocked;
    co_return ReachVerdict::offline;
}

QCoro::Task<std::optional<NetQualityReport>> NetQuality::measure(
    QString relayBase, std::shared_ptr<ConnectionFactory> connections)
{
    const QString health = withoutSlash(relayBase) + QStringLiteral("/api/health");
    std::array<int, 4> times {};
    for (int& time : times) {
        const qint64 started = Clock::instance().nowMs();
        const std::optional<int> status = co_await statusOf(health, net_limits::kQualityRequest, connections);
        // One bad answer discards the times already taken, so a report rests on four good
        // requests.
        if (!isAnswer(status))
            co_return std::nullopt;
        time = int(Clock::instance().nowMs() - started);
    }
    // The first time stays apart as the cold one. Times of 120, 40, 55 and 42 sort to 40, 42, 55
    // here and give cold 120, warm 42 and spread 15.
    std::array<int, 3> warm { times[1], times[2], times[3] };
    std::sort(warm.begin(), warm.end());
    co_return NetQualityReport { times[0], warm[1], warm[2] - warm[0] };
}

} // namespace velkani
