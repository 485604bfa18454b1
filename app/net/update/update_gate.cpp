/*
 * Decides when the update service looks for a newer build and maps each update route to the page
 * it opens. The start and every timer tick go through checkUnawaited into check, which turns a
 * call away while another check runs or, unless forced, when the last one began too recently. Each
 * tick arms the next one, so the checks go on until stop.
 */
#include "app/net/update/update_gate.h"

#include "app/diag/event_log.h"
#include "app/net/transport/deployment.h"
#include "app/net/update/update_service.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString updateRouteText(UpdateRoute route)
{
    switch (route) {
    case UpdateRoute::inApp:
        return u"UpdateRoute.inApp"_s;
    case UpdateRoute::testFlight:
        return u"UpdateRoute.testFlight"_s;
    case UpdateRoute::windowsZip:
        return u"UpdateRoute.windowsZip"_s;
    case UpdateRoute::windowsStore:
        return u"UpdateRoute.windowsStore"_s;
    case UpdateRoute::downloadPage:
        return u"UpdateRoute.downloadPage"_s;
    }
    return {};
}

UpdateGate::UpdateGate(UpdateService& service) : m_service(service)
{
}

UpdateGate::~UpdateGate() = default;

UpdateGate& UpdateGate::instance()
{
    static UpdateGate gate(UpdateService::instance());
    return gate;
}

void UpdateGate::start()
{
    if (m_started)
        return;
    m_started = true;
    m_service.forgetLegacyMarkers();
    m_service.noteLaunch();
    checkUnawaited(u"cold_start"_s);
    armTimer();
}

void UpdateGate::stop()
{
    // A check already under way runs on, and m_lastCheck stays, so a start soon afterwards may
    // fetch nothing.
    m_timer.reset();
    m_started = false;
}

void UpdateGate::armTimer()
{
    // Called from the firing call itself on every tick, so that call is
    // parked rather than destroyed.
    m_firedTimer = std::move(m_timer);
    m_timer = Clock::instance().schedule(kCheckEvery, [this] {
        armTimer();
        checkUnawaited(u"tick"_s);
    });
}

void UpdateGate::checkUnawaited(QString why)
{
    // A dropped task runs on to its end.
    check(std::move(why));
}

QCoro::Task<bool> UpdateGate::check(QString why, bool force)
{
    if (m_checking)
        co_return false;
    const auto now = Clock::instance().sinceEpoch();
    if (!force && !due(m_lastCheck, now))
        co_return m_service.lastReached();
    m_checking = true;
    // Set before the fetch, so a failed check also holds back the next unforced one.
    m_lastCheck = now;
    EventLog::instance().log(u"update", u"check", Json { { "why", why } });
    // Clears the flag however the coroutine ends, an exception included; a flag left set would
    // block every later check.
    struct ClearChecking {
        bool& checking;
        ~ClearChecking() { checking = false; }
    } clear { m_checking };
    co_await m_service.checkNotify();
    co_return m_service.lastReached();
}

bool UpdateGate::due(std::optional<std::chrono::microseconds> lastCheck, std::chrono::microseconds now)
{
    if (!lastCheck)
        return true;
    // The distance counts in both directions, so a clock set back cannot hold checks off for long:
    // last at 100 s and now 30 s is 70 s apart, hence due.
    const auto apart = now > *lastCheck ? now - *lastCheck : *lastCheck - now;
    return apart >= kSpacing;
}

std::optional<QUrl> UpdateGate::externalUri(UpdateRoute route)
{
    const QString& origin = Deployment::current().webOrigin;
    switch (route) {
    case UpdateRoute::inApp:
        return std::nullopt;
    case UpdateRoute::testFlight:
        return QUrl(u"itms-beta://"_s);
    case UpdateRoute::windowsZip:
        return QUrl(origin + u"/download.html#win-card"_s);
    case UpdateRoute::windowsStore:
        return QUrl(u"ms-windows-store://downloadsandupdates"_s);
    case UpdateRoute::downloadPage:
        return QUrl(origin + u"/get"_s);
    }
    return std::nullopt;
}

} // namespace velkani
