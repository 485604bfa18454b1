#pragma once

// When update checks run: once at start, every 30 minutes, on resume and on
// demand, at most once a minute unless forced and never two at a time. Also
// which route this installation updates by and the page each route opens.

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

class ScheduledCall;
class UpdateService;

enum class UpdateRoute { inApp, testFlight, windowsZip, windowsStore, downloadPage };

// "UpdateRoute." and the value's name.
QString updateRouteText(UpdateRoute route);

class UpdateGate {
public:
    static constexpr std::chrono::seconds kCheckEvery { 1800 };
    // Unforced checks closer together than this return the last result.
    static constexpr std::chrono::seconds kSpacing { 60 };

    explicit UpdateGate(UpdateService& service);
    ~UpdateGate();
    static UpdateGate& instance();

    // Once until `stop`: the launch bookkeeping, a "cold_start" check and
    // the periodic "tick" checks.
    void start();
    // Cancels the periodic checks; a later `start` begins again.
    void stop();
    // Whether the check it ran, or the last one, reached the document. While
    // a check runs it answers false at once without checking. Never fails.
    QCoro::Task<bool> check(QString why, bool force = false);
    // `check` for a caller that does not wait for it.
    void checkUnawaited(QString why);

    static bool due(std::optional<std::chrono::microseconds> lastCheck, std::chrono::microseconds now);
    // This host's builds come from the web origin's download page.
    static UpdateRoute route() { return UpdateRoute::downloadPage; }
    // The page `route` opens; none for the in-app route.
    static std::optional<QUrl> externalUri(UpdateRoute route);

    bool started() const { return m_started; }
    bool checking() const { return m_checking; }

private:
    void armTimer();

    UpdateService& m_service;
    std::optional<std::chrono::microseconds> m_lastCheck;
    std::unique_ptr<ScheduledCall> m_timer;
    // The call that fired last: it must not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_firedTimer;
    bool m_started = false;
    bool m_checking = false;
};

} // namespace velkani
