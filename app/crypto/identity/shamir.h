#pragma once

// Shamir's secret sharing over GF(2^8) (polynomial 0x11B), and one piece of
// a split recovery key with its JSON and "VLKS1." text forms.

#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace velkani {

class Shamir {
public:
    // n pieces of (secret length + 1) bytes; piece k starts with x = k + 1.
    // Fails with "need 2 <= t <= n <= 255" (argument error).
    static std::vector<QByteArray> split(ByteView secret, int n, int t);
    // Lagrange interpolation at x = 0 over every piece given. Fails with
    // "no shares" or "duplicate share" (argument errors), and with a range
    // error for a piece shorter than the first.
    static QByteArray combine(const std::vector<QByteArray>& pieces);
};

struct RecoveryShare {
    QString fp;
    int t = 0;
    int n = 0;
    int i = 0;
    QByteArray d;

    Json toJson() const;
    QString encode() const;
    // None for a missing or mistyped field, bad base64, or a piece that
    // does not hold together: it needs 2 <= t <= n <= 255, 1 <= i <= n,
    // i equal to the first byte of d, and d one byte longer than a BIP39
    // entropy (16, 20, 24, 28 or 32 bytes).
    static std::optional<RecoveryShare> fromJson(const Json& json);
    static std::optional<RecoveryShare> decode(const QString& text);
};

} // namespace velkani
