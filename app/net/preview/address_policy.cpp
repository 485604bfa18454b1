/*
 * Judges an address by testing it against fixed subnet lists, one for IPv4 and one for IPv6, and
 * calls it public when none matches. An IPv4 address in IPv6 form is unwrapped first, so the IPv4
 * list applies to it.
 */
#include "app/net/preview/address_policy.h"

#include <utility>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

bool inAny(const QHostAddress& address, std::initializer_list<std::pair<QString, int>> subnets)
{
    for (const auto& [network, prefix] : subnets) {
        if (address.isInSubnet(QHostAddress(network), prefix))
            return true;
    }
    return false;
}

} // namespace

bool isPublicAddress(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also "::ffff:a.b.c.d"
    if (isV4) {
        const QHostAddress plain(v4);
        // 0.0.0.0/8 reaches this machine on Linux, like loopback.
        return !inAny(plain,
            { { u"0.0.0.0"_s, 8 }, { u"127.0.0.0"_s, 8 }, { u"10.0.0.0"_s, 8 }, { u"172.16.0.0"_s, 12 },
                { u"192.168.0.0"_s, 16 }, { u"169.254.0.0"_s, 16 }, { u"224.0.0.0"_s, 4 },
                { u"255.255.255.255"_s, 32 } });
    }
    return !inAny(address,
        { { u"::"_s, 128 }, { u"::1"_s, 128 }, { u"fe80::"_s, 10 }, { u"fec0::"_s, 10 }, { u"fc00::"_s, 7 },
            { u"ff00::"_s, 8 } });
}

} // namespace velkani
