#pragma once

// The verdict on the relay link that screens show when the channel fails,
// and the last power snapshot of the platform (none on this desktop).

#include "app/net/transport/reachability.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <optional>

namespace velkani {

class LinkHealth {
public:
    // `notify` tells the state's listeners of a change.
    explicit LinkHealth(std::function<void()> notify) : m_notify(std::move(notify)) { }

    static QString nameOf(NetVerdict verdict);

    NetVerdict netVerdict() const { return m_verdict; }
    // Keeps `verdict` when it differs from the held one, logging
    // "net"/"verdict" and notifying; the same verdict again does nothing.
    void applyVerdict(NetVerdict verdict);

    const std::optional<Json>& powerInfo() const { return m_powerInfo; }
    std::optional<qint64> powerInfoAt() const { return m_powerInfoAt; }
    // Keeps the platform's power `summary` (none on this desktop) and records
    // when; logs "power"/"info" only when there is a summary; notifies in
    // every case.
    void refreshPowerInfo(const QString& why, bool lowPowerSetting, std::optional<Json> summary);

private:
    std::function<void()> m_notify;
    NetVerdict m_verdict = NetVerdict::healthy;
    std::optional<Json> m_powerInfo;
    std::optional<qint64> m_powerInfoAt;
};

} // namespace velkani
