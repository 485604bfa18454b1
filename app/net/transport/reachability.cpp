/*
 * Turns recent connection failures into a verdict on the network. Failure texts are reduced to a
 * kind and kept in a short history, which verdict() weighs together with the caller's view of
 * whether the relay is joined and an interface is up. A successful join wipes the history and the
 * noted resolver bypass, so the evidence is only what happened since then.
 */
#include "app/net/transport/reachability.h"

#include "app/diag/event_log.h"
#include "app/net/transport/net_limits.h"

#include <QNetworkInterface>
#include <QStringList>

#include <algorithm>

namespace velkani {
namespace {

// Names of the non-loopback interfaces that have at least one address.
QStringList addressedInterfaces()
{
    QStringList names;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (!iface.addressEntries().isEmpty())
            names.append(iface.name().toLower());
    }
    return names;
}

} // namespace

Reachability& Reachability::instance()
{
    static Reachability reachability;
    return reachability;
}

FailKind Reachability::classify(const QString& text)
{
    // The needles below must be lower case, since only lowered text is compared with them.
    const QString t = text.toLower();
    const auto any = [&t](std::initializer_list<const char16_t*> needles) {
        return std::any_of(
            needles.begin(), needles.end(), [&t](const char16_t* needle) { return t.contains(QStringView(needle)); });
    };
    // The first matching group wins, so "failed host lookup: timed out" is dns and not timeout.
    // The first needle of each group is a text that NetError produces; a changed wording there
    // would fall through to other.
    if (any({ u"failed host lookup", u"errno = 7", u"nodename nor servname" }))
        return FailKind::dns;
    if (any({ u"connection reset", u"software caused connection abort", u"errno = 104", u"errno = 103" }))
        return FailKind::reset;
    if (any({ u"timed out", u"timeout" }))
        return FailKind::timeout;
    return FailKind::other;
}

void Reachability::noteFailure(const QString& text)
{
    m_history.push_back(classify(text));
    // The oldest entries go first, leaving the latest kHistory failures.
    while (m_history.size() > size_t(net_limits::kHistory))
        m_history.pop_front();
}

void Reachability::noteJoined()
{
    m_history.clear();
    m_dnsBypassWin = false;
}

NetVerdict Reachability::verdict(bool joined, bool interfaceUp) const
{
    if (joined)
        return NetVerdict::healthy;
    // Checked before the history, because failures without any interface say nothing about
    // interference.
    if (!interfaceUp)
        return NetVerdict::offline;
    // One or two failures are too few to judge by, so they still read as healthy.
    if (m_history.size() < 3)
        return NetVerdict::healthy;
    const auto resets = std::count(m_history.begin(), m_history.end(), FailKind::reset);
    const auto dns = std::count(m_history.begin(), m_history.end(), FailKind::dns);
    // Failed lookups count as interference only if a fallback address got through. With reset,
    // timeout, reset the verdict is interfered; with dns, dns, other it is interfered after
    // noteDnsBypassWin() and unreachable without it.
    if (resets >= 2 || (dns >= 2 && m_dnsBypassWin))
        return NetVerdict::interfered;
    return NetVerdict::unreachable;
}

QCoro::Task<bool> Reachability::hasInterface()
{
    try {
        co_return !addressedInterfaces().isEmpty();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"reachability", error);
        co_return true;
    }
}

} // namespace velkani
