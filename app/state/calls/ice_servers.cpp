/*
 * Serves the ICE server list from a cache and refills it from the relay when it is no longer
 * fresh. _callIceServers joins concurrent callers onto one Fetch, fetch() reads the token, asks
 * the relay and stores the parsed answer with two deadlines, and _staleTurnFallback picks a
 * substitute at each failure. The first deadline says when to ask again, the second how long the
 * old credentials may still stand in.
 */
#include "app/state/calls/ice_servers.h"

#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_api.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

IceServers::IceServers(const CallsHooks& hooks, QStringList publicStun)
    : m_hooks(hooks), m_publicStun(std::move(publicStun))
{
}

bool IceServers::fresh() const
{
    return m_turnServers && m_turnFreshUntilMs && Clock::instance().nowMs() < *m_turnFreshUntilMs;
}

// STUN entries come first, then TURN; without TURN servers the list is the STUN part alone.
Json IceServers::cached() const
{
    Json servers = m_stunServers;
    for (const Json& turn : m_turnServers.value_or(Json::array()))
        servers.push_back(turn);
    return servers;
}

QCoro::Task<Json> IceServers::_callIceServers()
{
    if (fresh())
        co_return cached();
    // One relay request at a time: later callers take its answer.
    if (std::shared_ptr<Fetch> running = m_inFlight) {
        // The local pointer keeps the Fetch alive, and the answer is read from it and not from
        // members, so a waiter can finish even if this object is gone.
        auto waiting = running->done.wait();
        co_await std::move(waiting);
        Json shared = running->servers;
        co_return shared;
    }
    auto running = std::make_shared<Fetch>();
    m_inFlight = running;
    const LifeToken::Watch life = m_life.watch();
    auto fetching = fetch();
    Json servers = co_await std::move(fetching);
    // Cleared before the waiters wake, so a caller arriving from then on starts a new request if
    // the cache still isn't fresh.
    if (!life.gone() && m_inFlight == running)
        m_inFlight.reset();
    // Must be set before finish(), because woken waiters read it.
    running->servers = servers;
    running->done.finish();
    co_return servers;
}

QCoro::Task<Json> IceServers::fetch()
{
    const LifeToken::Watch life = m_life.watch();
    // The shared pointer and the base URL are taken before the first await, as the hooks may not
    // be there afterwards.
    const std::shared_ptr<SecureStore> settings = m_hooks.settings;
    const QString base = m_hooks.relayBaseUrl();
    std::optional<Json> answer;
    bool failed = false;
    try {
        auto reading = settings->readToken();
        const std::optional<QString> token = co_await std::move(reading);
        if (life.gone())
            co_return Json::array();
        if (!token || token->isEmpty())
            co_return _staleTurnFallback(u"no_token"_s);
        auto asking = RelayApi(base).turnCredentials(*token);
        answer = co_await std::move(asking);
    } catch (const std::exception&) {
        // Only noted here: the fallback reads members and has to wait for the life check below.
        failed = true;
    }
    if (life.gone())
        co_return Json::array();
    if (failed)
        co_return _staleTurnFallback(u"fetch_fail"_s);
    const Json servers = _turnServersFrom(answer);
    QStringList uris;
    for (const Json& server : servers) {
        for (const Json& url : server["urls"])
            uris.append(qstr(url.get<std::string>()));
    }
    // An answer without URLs leaves the cached servers and their deadlines untouched.
    if (uris.isEmpty())
        co_return _staleTurnFallback(u"unavailable"_s);
    m_stunServers = _stunFromTurnUris(uris);
    qint64 ttl = kDefaultTtlS;
    // The lifetime is in seconds; a fraction is cut, so 3599.7 becomes 3599. Anything but a number
    // keeps the default.
    if (const Json* given = jsonread::member(*answer, "ttl"); given && given->is_number())
        ttl = given->is_number_integer() ? given->get<qint64>() : qint64(std::trunc(given->get<double>()));
    const qint64 now = Clock::instance().nowMs();
    m_turnServers = servers;
    // With a ttl of 3600 the list is fresh for 3300 s and usable for 3600 s. The margin applies
    // only above 360 s, so that it leaves more than a minute: 361 gives 61 s, while 360 stays
    // fresh for its full length.
    m_turnFreshUntilMs = now + (ttl > kRefreshMarginS + 60 ? ttl - kRefreshMarginS : ttl) * 1000;
    m_turnUsableUntilMs = now + ttl * 1000;
    logState(u"call", u"turn_creds_ok", Json { { "ttl", ttl }, { "stun", m_stunServers.size() } });
    co_return cached();
}

Json IceServers::_turnServersFrom(const std::optional<Json>& answer)
{
    Json servers = Json::array();
    if (!answer || !answer->is_object())
        return servers;
    std::vector<Json> candidates;
    if (const Json* listed = jsonread::member(*answer, "servers"); listed && listed->is_array()) {
        for (const Json& candidate : *listed) {
            if (candidate.is_object())
                candidates.push_back(candidate);
        }
    } else {
        // Missing fields become null; a null "urls" is then dropped by the array check below. This
        // form is read only if "servers" is not an array: an empty array gives no servers.
        candidates.push_back(Json { { "urls", answer->value("uris", Json()) },
            { "username", answer->value("username", Json()) }, { "credential", answer->value("credential", Json()) } });
    }
    for (const Json& candidate : candidates) {
        const Json* urls = jsonread::member(candidate, "urls");
        if (!urls || !urls->is_array())
            continue;
        Json texts = Json::array();
        for (const Json& url : *urls) {
            if (url.is_string())
                texts.push_back(url);
        }
        if (texts.empty())
            continue;
        servers.push_back(Json { { "urls", texts }, { "username", candidate.value("username", Json()) },
            { "credential", candidate.value("credential", Json()) } });
    }
    return servers;
}

// Takes the host up to a colon, slash or question mark, and the port if given:
// "turn:host:5349?transport=tcp" gives "stun:host:5349", and "turn:host" gives the standard port
// 3478. URIs that differ only in transport collapse into one entry.
Json IceServers::_stunFromTurnUris(const QStringList& uris)
{
    static const QRegularExpression pattern(u"^turns?:([^:?/]+)(?::(\\d+))?"_s);
    Json stun = Json::array();
    QSet<QString> seen;
    for (const QString& uri : uris) {
        const QRegularExpressionMatch match = pattern.match(uri.trimmed());
        if (!match.hasMatch())
            continue;
        const QString port = match.hasCaptured(2) ? match.captured(2) : u"3478"_s;
        if (port == u"443")
            continue;
        const QString url = u"stun:"_s + match.captured(1) + u':' + port;
        if (seen.contains(url))
            continue;
        seen.insert(url);
        stun.push_back(Json { { "urls", url.toStdString() } });
    }
    return stun;
}

Json IceServers::_staleTurnFallback(const QString& why) const
{
    // Reached with a ttl of 3600, for example, between 3300 and 3600 s after the last good answer,
    // when a refresh fails but the credentials still hold.
    if (m_turnServers && m_turnUsableUntilMs && Clock::instance().nowMs() < *m_turnUsableUntilMs) {
        logState(u"call", u"turn_creds_stale", Json { { "why", why.toStdString() } });
        return cached();
    }
    logState(u"call", why == u"fetch_fail" ? u"turn_creds_fail" : u"turn_unavailable");
    // STUN entries carry no credentials, so they are still offered after the TURN deadline.
    if (!m_stunServers.empty())
        return m_stunServers;
    logState(u"call", u"stun_public_fallback", Json { { "why", why.toStdString() } });
    Json servers = Json::array();
    for (const QString& url : m_publicStun)
        servers.push_back(Json { { "urls", url.toStdString() } });
    return servers;
}

} // namespace velkani
