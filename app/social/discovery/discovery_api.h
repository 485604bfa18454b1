#pragma once

// The client of the relay's discovery interface under "/api/discovery/":
// its RSA key, blind signing, the account's beacons per number slot and the
// pages of all beacons. Every request carries the relay account token and
// waits at most 20 s; time-outs and network failures reach the caller
// unchanged. Holds only its base, so a call may outlive the object.

#include "app/crypto/primitives/big_int.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace velkani {

// The relay refused blind signing: the day's allowance is used up.
class DiscoveryBudget : public std::runtime_error {
public:
    explicit DiscoveryBudget(qint64 budget);
    qint64 budget() const { return m_budget; }

private:
    qint64 m_budget;
};

struct DiscoveryKey {
    BigInt e;
    BigInt n;
};

struct BeaconRow {
    qint64 id = 0;
    QString t; // a token text or its tag
    QString b; // the box, base64url
};

struct BeaconPage {
    bool mine = false;
    qint64 next = 0;
    std::vector<BeaconRow> rows;
};

class DiscoveryApi {
public:
    static constexpr int kPageRows = 5000; // a full page; fewer ends the walk

    // `base`: the relay's absolute base URL; trailing "/" are dropped.
    explicit DiscoveryApi(QString base);

    // The key of a 200 answer, else none.
    QCoro::Task<std::optional<DiscoveryKey>> key(QString token) const;
    // The "sigs" list in request order, a null entry as none. 429 throws
    // DiscoveryBudget; any other refusal RelayPlainError "blind_sign <status>".
    QCoro::Task<std::vector<std::optional<QString>>> blindSign(QString token, QStringList blinded) const;
    // None when the relay took the beacon, else its refusal reason
    // ("number_claimed", "same_number", or "http_<status>").
    QCoro::Task<std::optional<QString>> putBeaconAt(QString token, QString tokenText, QString box, int slot) const;
    // Without a slot every beacon of the account goes; true when confirmed.
    QCoro::Task<bool> deleteBeacon(QString token, std::optional<int> slot) const;
    // One page of all beacons from `since`; a refusal throws RelayPlainError "beacons <status>".
    QCoro::Task<BeaconPage> beacons(QString token, qint64 since) const;

    // Walks every page, handing each row's tag and box text to `row` in order.
    QCoro::Task<> walkBeacons(QString token, std::function<void(const QString& tag, const QString& box)> row) const;

private:
    QString m_base;
};

} // namespace velkani
