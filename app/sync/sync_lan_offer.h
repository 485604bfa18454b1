#pragma once

// What a device-sync code on the local network carries: where the listening
// device can be reached and the fresh key material of this one code. Its
// text form is "velkani-sync:1:<addresses joined with ,>:<port>:<16 bytes in
// base64url without =>".

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace velkani {

struct LanSyncOffer {
    // IPv4 addresses in dotted-decimal text, in the listener's interface
    // order; never empty in a valid offer.
    QStringList addresses;
    quint16 port = 0;
    // Exactly 16 bytes, drawn fresh for every offer: the salt of its keys.
    QByteArray keyMaterial;

    QString encode() const;
    // None for anything that is not a whole, valid code; the caller trims.
    static std::optional<LanSyncOffer> parse(const QString& text);
};

// True for the private ranges 10/8, 172.16/12 and 192.168/16 only.
bool isPrivateIPv4(const QString& text);

// The private IPv4 addresses of this device's interfaces, in the system's
// interface order and each interface's address order.
QStringList lanAddresses();

} // namespace velkani
