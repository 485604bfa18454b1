#pragma once

// The user's own findable numbers: up to two number slots, each published
// at the relay as a beacon (the number's discovery token and a box with the
// account's knock key and a commitment to its id). A slot is filled only
// after the relay took its beacon and emptied only after it confirmed the
// withdrawal; the stored slots and tokens follow each confirmed change, so
// a failure part-way leaves them equal to what the relay holds. After a
// relay join the beacons are sealed again once when their box version is
// old or the relay's discovery key changed. Also keeps the token cache of
// other people's numbers. Built by the state over its hooks. Main thread only.

#include "app/data/discovery_cache.h"
#include "app/state/common/life_token.h"
#include "app/state/social/discovery_hooks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class DiscoveryApi;

class FindableNumbers {
public:
    static constexpr qint64 kBoxVersion = 3;

    explicit FindableNumbers(DiscoveryHooks hooks);
    FindableNumbers(const FindableNumbers&) = delete;
    FindableNumbers& operator=(const FindableNumbers&) = delete;

    // Makes the first two entries findable, slot by slot (none: an empty slot).
    QCoro::Task<std::optional<QString>> setDiscoveryNumbers(QList<std::optional<QString>> numbers);
    // Withdraws every beacon and empties both slots.
    QCoro::Task<std::optional<QString>> disableDiscovery();
    void markDiscoveryAsked() { m_hooks.markAsked(); }

    std::optional<QString> discoveryNumber() const;
    QStringList discoveryOwnNumbers() const;
    bool discoveryOn() const { return !discoveryOwnNumbers().isEmpty(); }
    QString discoveryRegion() const;
    std::optional<QString> discoveryNormalize(const QString& text) const;

    // Why the own beacons must be sealed again ("box_v1", "box_v2", "key"), or none.
    QCoro::Task<std::optional<QString>> _reboxWhy();
    // Publishes the own numbers again when there is a reason; once at a time.
    QCoro::Task<> _reboxDiscoveryOnce();
    // Reads the token cache of other people's numbers once per run.
    QCoro::Task<> _discCacheLoad();
    const DiscoveryTokenCache& discCache() const { return m_cache; }

    DiscoveryApi _api() const;
    QCoro::Task<std::optional<QString>> _relayToken() const;

private:
    QCoro::Task<std::optional<QString>> publish(DiscoveryHooks::Slots wanted, LifeToken::Watch life);
    // Stores the slots as they stand and the own token texts.
    QCoro::Task<> keep(DiscoveryHooks::Slots tokens);

    const DiscoveryHooks m_hooks;
    DiscoveryTokenCache m_cache;
    bool m_cacheLoaded = false;
    bool m_reboxBusy = false;
    const LifeToken m_life;
};

} // namespace velkani
