#pragma once

// Knocks: contact requests of people who found the user by number. A
// knock is opened with the account's knock key pair, filtered for repeats
// and for times too far back or ahead, and checked against the sender's
// beacon under a number the user has cached; an authentic one opens a
// message request with the sender's greeting, one that cannot be decided
// yet is held, anything else is dropped. Keeps the records of sent, held
// and seen knocks under "velkani.knocks". Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/social/discovery_hooks.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class FindableNumbers;

class KnockFamily {
public:
    static constexpr qint64 kStaleBackMs = 1'209'600'000; // 14 days
    static constexpr qint64 kAheadMs = 3'600'000; // 1 hour
    static constexpr qint64 kOutKeptMs = 2'419'200'000; // 28 days
    static constexpr qint64 kHeldKeptMs = kStaleBackMs;
    static constexpr size_t kOutCap = 200;
    static constexpr size_t kHeldCap = 50;
    static constexpr size_t kSeenCap = 200;
    static constexpr qsizetype kGreetingChars = 200;

    KnockFamily(DiscoveryHooks hooks, FindableNumbers& numbers);
    KnockFamily(const KnockFamily&) = delete;
    KnockFamily& operator=(const KnockFamily&) = delete;

    // One knock text as the relay delivered it.
    QCoro::Task<> _onKnock(QString text);
    // "ok" (accepted), "hold" or "drop".
    QCoro::Task<QString> _checkKnock(Json payload);
    void _acceptKnock(const QString& account, const Json& payload, const QString& name);
    QString _bookNameFor(const QString& number) const;
    // The name of a sent knock the account answered, taking its record; none when no record matches.
    QCoro::Task<std::optional<QString>> _knockAnswerName(QString account);
    QCoro::Task<> _knocksLoad();
    QCoro::Task<> _knocksSave();

    const std::vector<Json>& knocksOut() const { return m_out; }
    const std::vector<Json>& knocksHeld() const { return m_held; }
    const QStringList& knocksSeen() const { return m_seen; }

private:
    const DiscoveryHooks m_hooks;
    FindableNumbers& m_numbers;
    std::vector<Json> m_out;
    std::vector<Json> m_held;
    QStringList m_seen;
    bool m_loaded = false;
    const LifeToken m_life;
};

} // namespace velkani
