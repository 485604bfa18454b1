#pragma once

// What the settings load asks of subsystems that come later (presence,
// backup, reaction packs, the lost-device procedure, delivery health), in the least form: each reads its own settings
// and keeps them for its family.

#include "app/platform/delivery_health.h"
#include "app/util/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
struct BackupSettings;
struct InterfaceSettings;
struct PrivacySettings;

class LaterFamilies {
public:
    // Between lost-device checks while the app is locked.
    static constexpr std::chrono::seconds kLostLockedTick { 900 };

    using Store = std::shared_ptr<SecureStore>;

    // The slot the background backup dispatcher calls: whether a scheduled
    // backup ran. Empty until a state installs its own.
    static std::function<QCoro::Task<bool>()>& scheduledBackupHook();

    // Each answers what it read; the load keeps it here or in the settings.
    static QCoro::Task<PrivacySettings> loadPresenceState(Store store, PrivacySettings base);
    static QCoro::Task<InterfaceSettings> loadReactionPacks(Store store, InterfaceSettings base);

    // Takes and keeps a new delivery-health snapshot; when its log form
    // differs from the kept one's, logs "notif"/"delivery_health" and answers
    // true, for the state to notify.
    bool refreshDeliveryHealth();
    const std::optional<DeliverySnapshot>& deliveryHealth() const { return m_delivery; }

    // A quiet lost-device check; without a relay connection there is no
    // one to ask, so it only counts the request.
    void checkLostQuietly(const QString& why);
    // Repeats the quiet check every kLostLockedTick while armed.
    void armLostLockedTick();
    void stopLostLockedTick() { m_lostTick.reset(); }
    bool lostTickArmed() const { return m_lostTick != nullptr; }
    int lostChecks() const { return m_lostChecks; }

private:
    std::optional<DeliverySnapshot> m_delivery;
    std::unique_ptr<ScheduledCall> m_lostTick;
    std::unique_ptr<ScheduledCall> m_firedTick;
    int m_lostChecks = 0;
};

} // namespace velkani
