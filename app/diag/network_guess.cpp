/*
 * Sorts the machine's network interfaces into a short label by their names. The names are gathered
 * first, from interfaces with a routable address, lower-cased and without repeats; networkGuessFor
 * then matches that list against name patterns and touches no system state itself.
 */
#include "app/diag/network_guess.h"

#include <QNetworkInterface>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

bool isWifiLike(const QString& name)
{
    // "en0" must match whole, so "en1" does not count, while "wlan" matches any number after it.
    return name.startsWith(u"wlan") || name == u"en0" || name.contains(u"wifi");
}

bool isCellularLike(const QString& name)
{
    return name.startsWith(u"rmnet") || name.startsWith(u"pdp_ip") || name.startsWith(u"ccmni")
        || name.contains(u"cellular");
}

// An interface counts when it has an address other than loopback and link-local.
bool hasRoutableAddress(const QNetworkInterface& interface)
{
    if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
        return false;
    const auto entries = interface.addressEntries();
    return std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry& entry) {
        const QHostAddress ip = entry.ip();
        return !ip.isLoopback() && !ip.isLinkLocal();
    });
}

QStringList interfaceNames()
{
    QStringList names;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!hasRoutableAddress(interface))
            continue;
        const QString name = interface.name().toLower();
        // Two interfaces can differ only in case, and "other:" should name each once.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace

QString networkGuessFor(const QStringList& names)
{
    if (names.isEmpty())
        return u"none"_s;
    // Both tests scan the whole list, as a phone may hold Wi-Fi and cellular addresses at once.
    const bool wifi = std::any_of(names.begin(), names.end(), isWifiLike);
    const bool cellular = std::any_of(names.begin(), names.end(), isCellularLike);
    if (wifi && cellular)
        return u"wifi+cellular"_s;
    if (wifi)
        return u"wifi"_s;
    if (cellular)
        return u"cellular"_s;
    // With neither kind found the names themselves are given: "eth0" and "tun0" become
    // "other:eth0,tun0".
    return u"other:"_s + names.join(u',');
}

QCoro::Task<QString> currentNetworkGuess()
{
    // Listing interfaces is a quick local query; it needs no worker.
    try {
        co_return networkGuessFor(interfaceNames());
    } catch (...) {
        // Anything thrown while listing ends as a label, so the awaiting caller gets text instead
        // of an exception.
        co_return u"unknown"_s;
    }
}

} // namespace velkani
