#pragma once

// Runs a call once the event loop turns (after the page's first frame) and
// then every period on the app's clock, until destroyed: the chat list's
// presence refresh, which starts a request and never waits for it.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace velkani {

class ScheduledCall;

class PresenceRefresh : public QObject {
    Q_OBJECT
public:
    PresenceRefresh(std::chrono::milliseconds period, std::function<void()> refresh, QObject* parent = nullptr);
    ~PresenceRefresh() override;

private:
    void tick();

    std::chrono::milliseconds m_period;
    std::function<void()> m_refresh;
    std::unique_ptr<ScheduledCall> m_next;
};

} // namespace velkani
