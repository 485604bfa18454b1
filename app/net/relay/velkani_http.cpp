/*
 * Opens relay connections that still work when name resolution is blocked or its answers lead to
 * the wrong host. ipsFor() supplies known addresses for a host, and
 * RelayConnectionFactory::connect() races them when the resolver gives nothing, when the host is
 * marked suspect, or when dialling the resolved addresses fails in a telling way. Suspect marks,
 * address lists and settings live in one process-wide State, shared with the lazily built HTTP
 * clients. Each race goes through race(), which keeps the first socket and cancels the rest.
 */
#include "app/net/relay/velkani_http.h"

#include "app/diag/event_log.h"
#include "app/net/transport/net_limits.h"
#include "app/net/transport/reachability.h"
#include "app/net/transport/resolver.h"
#include "app/util/clock.h"

#include <algorithm>

namespace velkani {

struct VelkaniHttp::State {
    RelayNetSettings settings;
    HostAddressMap dynamicIps;
    std::map<QString, qint64> suspectAt;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<ProtoClient> proto;

    // A configured resolver takes precedence over the system one.
    Resolver& resolver() const { return settings.resolver ? *settings.resolver : Resolver::system(); }
};

VelkaniHttp::State& VelkaniHttp::state()
{
    static State s;
    return s;
}

HttpClient& VelkaniHttp::sharedHttpClient()
{
    State& s = state();
    if (!s.http)
        s.http = std::make_shared<HttpClient>(std::make_shared<RelayConnectionFactory>(), net_limits::kConnect);
    return *s.http;
}

ProtoClient& VelkaniHttp::client()
{
    State& s = state();
    if (!s.proto) {
        // Called for its side effect: it fills s.http, which the next line shares with the new
        // client.
        sharedHttpClient();
        s.proto = std::make_unique<ProtoClient>(s.http);
    }
    return *s.proto;
}

// Learned addresses and suspect marks belong to the old settings and are dropped. The clients are
// kept; connect() reads the settings anew for each connection.
void VelkaniHttp::configure(RelayNetSettings settings)
{
    State& s = state();
    s.settings = std::move(settings);
    s.dynamicIps.clear();
    s.suspectAt.clear();
}

// Replaces the whole earlier list. Keys are lowercased because ipsFor() looks hosts up in lower
// case.
void VelkaniHttp::applyFrontends(HostAddressMap frontends)
{
    HostAddressMap lowered;
    for (auto& [host, ips] : frontends)
        lowered[host.toLower()] = ips;
    state().dynamicIps = std::move(lowered);
}

bool VelkaniHttp::isSuspect(const QString& host)
{
    auto& marks = state().suspectAt;
    const auto it = marks.find(host.toLower());
    if (it == marks.end())
        return false;
    // A mark counts for kSuspect after it was last set. The first query after that removes it.
    if (Clock::instance().nowMs() - it->second < net_limits::kSuspect.count())
        return true;
    marks.erase(it);
    return false;
}

void VelkaniHttp::markSuspect(const QString& host)
{
    state().suspectAt[host.toLower()] = Clock::instance().nowMs();
}

// TLS errors and resets are the two failures that make connect() distrust the resolved addresses;
// a plain time-out does not.
bool VelkaniHttp::hijackShaped(const NetError& error)
{
    return error.isTls() || Reachability::classify(QString::fromUtf8(error.what())) == FailKind::reset;
}

// Picks the error that says most: TLS first, then a reset, then the last one recorded. From
// time-out, reset, time-out it returns the reset, so a single such failure is enough for
// hijackShaped() to trigger a rescue.
NetError VelkaniHttp::raceError(const std::vector<NetError>& errors)
{
    if (errors.empty())
        return NetError(NetError::Kind::Other, "relay connect failed");
    for (const NetError& error : errors) {
        if (error.isTls())
            return error;
    }
    for (const NetError& error : errors) {
        if (Reachability::classify(QString::fromUtf8(error.what())) == FailKind::reset)
            return error;
    }
    return errors.back();
}

// nullopt means the host is in neither list, which sends connect() down the plain direct path. A
// host listed without addresses gives an empty list instead. Learned addresses come first: A, B
// learned and B, C built in give A, B, C.
std::optional<QStringList> VelkaniHttp::ipsFor(const QString& host)
{
    const State& s = state();
    const QString key = host.toLower();
    const auto dynamic = s.dynamicIps.find(key);
    const auto builtin = s.settings.builtinFallbacks.find(key);
    if (dynamic == s.dynamicIps.end() && builtin == s.settings.builtinFallbacks.end())
        return std::nullopt;
    QStringList ips;
    const auto append = [&ips](const QStringList& list) {
        for (const QString& ip : list) {
            if (!ips.contains(ip))
                ips.append(ip);
        }
    };
    if (dynamic != s.dynamicIps.end())
        append(dynamic->second);
    if (builtin != s.settings.builtinFallbacks.end())
        append(builtin->second);
    return ips;
}

namespace {

using Attempt = std::function<QCoro::Task<SocketPtr>(std::shared_ptr<Cancel>)>;

// Shared by all attempts of one race, so it outlives race() itself while a cancelled loser is
// still winding down.
struct RaceState {
    Pending<SocketPtr> result;
    std::vector<NetError> errors;
    size_t remaining = 0;
    std::shared_ptr<Cancel> attempts;
};

QCoro::Task<> runAttempt(std::shared_ptr<RaceState> race, Attempt attempt)
{
    try {
        // A socket that arrives after the race was decided is destroyed here.
        race->result.resolve(co_await attempt(race->attempts));
    } catch (const NetError& error) {
        race->errors.push_back(error);
    } catch (const std::exception&) {
        race->errors.push_back(NetError::of(NetError::Kind::Other));
    }
    // Only the last attempt to finish can fail the race, and only if no socket arrived; earlier
    // failures are just collected.
    if (--race->remaining == 0 && !race->result.settled())
        race->result.reject(VelkaniHttp::raceError(race->errors));
}

// The first socket any attempt delivers; the losers are cancelled.
QCoro::Task<SocketPtr> race(std::vector<Attempt> attempts, std::shared_ptr<Cancel> cancel)
{
    if (attempts.empty())
        throw VelkaniHttp::raceError({});
    auto state = std::make_shared<RaceState>();
    // Set before any attempt starts. An attempt may fail without suspending, and a count built up
    // one by one would then reach zero too early.
    state->remaining = attempts.size();
    state->attempts = cancel->child();
    std::weak_ptr<RaceState> weak = state;
    // The weak pointer keeps the caller's cancel object from holding a finished race alive.
    cancel->onCancel([weak](const NetError& why) {
        if (auto s = weak.lock())
            s->result.reject(why);
    });
    for (Attempt& attempt : attempts)
        runAttempt(state, std::move(attempt));
    std::optional<SocketPtr> winner;
    std::exception_ptr failure;
    try {
        winner.emplace(co_await state->result.wait());
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is held back until here, so the remaining attempts are cancelled whether the
    // race was won or lost.
    state->attempts->cancel(NetError::of(NetError::Kind::Cancelled));
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*winner);
}

// Carries the lookup's result or error into the shared slot. It runs apart from the waiting code,
// so a time-out ends the wait without having to stop the lookup.
QCoro::Task<> settleLookup(std::shared_ptr<Pending<QList<QHostAddress>>> out, Resolver& resolver, QString host)
{
    try {
        out->resolve(co_await resolver.lookup(host));
    } catch (...) {
        out->reject(std::current_exception());
    }
}

// The resolver's answer, abandoned after `limit`.
QCoro::Task<QList<QHostAddress>> resolveWithin(
    Resolver& resolver, QString host, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel)
{
    auto pending = std::make_shared<Pending<QList<QHostAddress>>>();
    std::weak_ptr<Pending<QList<QHostAddress>>> weak = pending;
    const auto timer = Clock::instance().schedule(limit, [weak] {
        if (auto p = weak.lock())
            p->reject(NetError::of(NetError::Kind::TimedOut));
    });
    cancel->onCancel([weak](const NetError& why) {
        if (auto p = weak.lock())
            p->reject(why);
    });
    settleLookup(pending, resolver, host);
    co_return co_await pending->wait();
}

// IPv4 goes first, with the resolver's order kept inside each group: v6a, v4a, v6b becomes v4a,
// v6a, v6b. The cut comes after the sorting, so IPv6 addresses are dropped first.
QList<QHostAddress> orderResolved(const QList<QHostAddress>& answer)
{
    QList<QHostAddress> ordered;
    for (const QHostAddress& address : answer) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            ordered.append(address);
    }
    for (const QHostAddress& address : answer) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            ordered.append(address);
    }
    return ordered.mid(0, net_limits::kMaxResolved);
}

Json hostIp(const QString& host, const SocketPtr& socket)
{
    return Json { { "host", host }, { "ip", socket->peerAddress().toString() } };
}

} // namespace

QCoro::Task<SocketPtr> RelayConnectionFactory::connect(QUrl url, std::shared_ptr<Cancel> cancel)
{
    const QString host = url.host().toLower();
    const quint16 port = portOf(url);
    const std::optional<QStringList> fallbacks = VelkaniHttp::ipsFor(host);
    Resolver& resolver = VelkaniHttp::state().resolver();
    const TlsTrust trust = VelkaniHttp::state().settings.trust;
    if (!fallbacks) {
        DirectConnectionFactory direct(resolver, trust);
        co_return co_await direct.connect(url, cancel);
    }

    // A fallback dial: TCP to the literal address, then TLS for the host name.
    const auto fallbackDials = [&] {
        std::vector<Attempt> dials;
        for (const QString& ip : *fallbacks) {
            // Text that does not parse as an IP address gives a null address and is skipped.
            // raceSize still counts it, but that number is only logged.
            const QHostAddress address(ip);
            if (address.isNull())
                continue;
            dials.push_back([address, port, host, trust](std::shared_ptr<Cancel> c) {
                return dialStaged({ address, port, host, true }, trust, net_limits::kDial, std::move(c));
            });
        }
        return dials;
    };
    const int raceSize = int(fallbacks->size());

    QList<QHostAddress> answer;
    try {
        // A lookup error leaves the answer empty and leads to the fallbacks below. Cancellation
        // arrives as a NetError too and must be passed on, or a cancelled connect would start
        // dialling.
        answer = co_await resolveWithin(resolver, host, net_limits::kResolve, cancel);
    } catch (const NetError&) {
        if (cancel->cancelled())
            throw *cancel->reason();
    }

    if (answer.isEmpty()) {
        // The resolver is blocked, slow or empty: go straight to the fallbacks.
        EventLog::instance().log(u"relay", u"dns_fallback", Json { { "host", host }, { "race", raceSize } });
        // Marked before the race, so a later connect that does get an answer races the fallbacks
        // alongside it while the mark lasts.
        VelkaniHttp::markSuspect(host);
        SocketPtr winner = co_await race(fallbackDials(), cancel);
        Reachability::instance().noteDnsBypassWin();
        EventLog::instance().log(u"relay", u"fallback_win", hostIp(host, winner));
        co_return winner;
    }

    // Read once before dialling: it decides whether the fallbacks join this race and, further
    // down, whether a rescue would only repeat them.
    const bool suspect = VelkaniHttp::isSuspect(host);
    std::vector<Attempt> attempts;
    for (const QHostAddress& address : orderResolved(answer)) {
        attempts.push_back([address, port, host, trust](std::shared_ptr<Cancel> c) {
            return dialDirect({ address, port, host, true }, trust, net_limits::kDial, std::move(c));
        });
    }
    if (suspect) {
        for (Attempt& dial : fallbackDials())
            attempts.push_back(std::move(dial));
    }

    // co_await is not allowed inside a catch handler, so the error is copied out and the rescue
    // race runs after it.
    std::optional<NetError> failure;
    try {
        co_return co_await race(std::move(attempts), cancel);
    } catch (const NetError& error) {
        failure = error;
    }
    // A TLS failure or reset on every resolved address looks like interception.
    if (suspect || cancel->cancelled() || !VelkaniHttp::hijackShaped(*failure))
        throw *failure;
    VelkaniHttp::markSuspect(host);
    EventLog::instance().log(u"relay", u"dns_rescue",
        Json { { "host", host }, { "why", failure->isTls() ? "tls" : "reset" }, { "race", raceSize } });
    SocketPtr winner = co_await race(fallbackDials(), cancel);
    EventLog::instance().log(u"relay", u"rescue_win", hostIp(host, winner));
    co_return winner;
}

} // namespace velkani
