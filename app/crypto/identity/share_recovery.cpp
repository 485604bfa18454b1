/*
 * Keeps the usable pieces of one key, interpolates the entropy from their data and derives the
 * identity of the resulting phrase again to compare its fingerprint with the one the pieces name.
 */
#include "app/crypto/identity/share_recovery.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"

#include <set>

namespace velkani {

QString shareFingerprintOf(const QString& phrase)
{
    QString fp = VelkaniIdentity::fromMnemonic(phrase).fingerprint();
    return fp.remove(QStringLiteral("velkani:")).remove(QChar(0x2026));
}

std::optional<QString> mnemonicFromShares(const std::vector<RecoveryShare>& pieces)
{
    if (pieces.empty())
        return std::nullopt;
    const RecoveryShare& first = pieces.front();
    std::set<int> seen;
    std::vector<QByteArray> kept;
    // The fingerprint is tested first, so a piece of another key cannot use up a piece number.
    // With t = 3 and numbers 1, 1, 2, 3, the second 1 is dropped and three pieces are kept.
    for (const RecoveryShare& piece : pieces)
        if (piece.fp == first.fp && seen.insert(piece.i).second && int(kept.size()) < first.t)
            kept.push_back(piece.d);
    if (int(kept.size()) < first.t)
        return std::nullopt;
    try {
        const QByteArray entropy = Shamir::combine(kept);
        const QString phrase = bip39::mnemonicFromEntropy(bytesOf(entropy));
        if (!VelkaniIdentity::isValidMnemonic(phrase) || shareFingerprintOf(phrase) != first.fp)
            return std::nullopt;
        return phrase;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velkani
