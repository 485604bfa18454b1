/*
 * Turns an offer into the text of a sync code and back, and finds the addresses worth offering.
 * encode and parse must agree on prefix, separators and field order; parse returns an offer only
 * after the addresses, port and key have passed their checks. lanAddresses walks the network
 * interfaces and filters with isPrivateIPv4.
 */
#include "app/sync/sync_lan_offer.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/sync/sync_limits.h"

#include <QHostAddress>
#include <QNetworkInterface>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kLanCodePrefix = u"velkani-sync:1:"_s;
} // namespace

QString LanSyncOffer::encode() const
{
    return kLanCodePrefix + addresses.join(u',') + u':' + QString::number(port) + u':'
        + base64Url(bytesOf(keyMaterial), Padding::Omit);
}

std::optional<LanSyncOffer> LanSyncOffer::parse(const QString& text)
{
    if (!text.startsWith(kLanCodePrefix))
        return std::nullopt;
    // An IPv6 address would add parts, so such a code is refused here.
    const QStringList parts = text.sliced(kLanCodePrefix.size()).split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    LanSyncOffer offer;
    // Unusable addresses are skipped; they make the code fail only when none is left.
    for (const QString& item : parts[0].split(u',')) {
        const QHostAddress address(item);
        if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol)
            offer.addresses.append(item);
    }
    bool isNumber = false;
    // Read as int so that 70000 is caught by the range check; a cast to quint16 first would turn
    // it into 4464.
    const int port = parts[1].toInt(&isNumber);
    const std::optional<QByteArray> key = fromBase64Url(parts[2]);
    if (offer.addresses.isEmpty() || !isNumber || port < 1 || port > 65535 || !key
        || key->size() != sync_limits::kLanKeyMaterialSize)
        return std::nullopt;
    offer.port = quint16(port);
    offer.keyMaterial = *key;
    return offer;
}

bool isPrivateIPv4(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    int numbers[4] {};
    for (int i = 0; i < 4; ++i) {
        bool isNumber = false;
        numbers[i] = parts[i].toInt(&isNumber);
        if (!isNumber)
            return false;
    }
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31)
        || (numbers[0] == 192 && numbers[1] == 168);
}

QStringList lanAddresses()
{
    QStringList addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress& address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            if (isPrivateIPv4(text))
                addresses.append(text);
        }
    }
    return addresses;
}

} // namespace velkani
