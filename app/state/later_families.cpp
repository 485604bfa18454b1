#include "app/state/later_families.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/prefs/settings_values.h"

namespace velkani {

std::function<QCoro::Task<bool>()>& LaterFamilies::scheduledBackupHook()
{
    static std::function<QCoro::Task<bool>()> hook;
    return hook;
}

QCoro::Task<PrivacySettings> LaterFamilies::loadPresenceState(Store store, PrivacySettings v)
{
    v.presShare = co_await store->readPresShare();
    v.lastSeenShare = co_await store->readLsShare();
    co_return v;
}

QCoro::Task<InterfaceSettings> LaterFamilies::loadReactionPacks(Store store, InterfaceSettings v)
{
    const auto style = co_await store->readFaceStyle();
    v.faceStyle = style && !style->isEmpty() ? *style : QStringLiteral("toon");
    co_return v;
}

bool LaterFamilies::refreshDeliveryHealth()
{
    // This host's snapshot never changes, so no full-screen refusal needs a
    // second look and no full-screen permission is ever there to record.
    DeliverySnapshot snapshot = DeliveryHealth::check();
    const Json log = snapshot.toLog();
    const bool changed = !m_delivery || m_delivery->toLog() != log;
    m_delivery = std::move(snapshot);
    if (changed)
        logState(u"notif", u"delivery_health", log);
    return changed;
}

void LaterFamilies::checkLostQuietly(const QString&)
{
    ++m_lostChecks;
}

void LaterFamilies::armLostLockedTick()
{
    m_lostTick = Clock::instance().schedule(kLostLockedTick, [this] {
        // The call that is running now stays alive until the next one fires.
        m_firedTick = std::move(m_lostTick);
        checkLostQuietly(QStringLiteral("locked_tick"));
        armLostLockedTick();
    });
}

} // namespace velkani
