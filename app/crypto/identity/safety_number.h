#pragma once

// Safety numbers: 60 digits both parties compute alike from their identity
// keys, account ids and, when both have one, post-quantum signing keys.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

class SafetyNumber {
public:
    // Symmetric in the two parties. A post-quantum key on one side only is
    // ignored, so the number equals the one without post-quantum keys.
    static QString compute(const QString& ownAccountId, ByteView ownIdentityKey,
        const std::optional<QByteArray>& ownPqKey, const QString& peerAccountId, ByteView peerIdentityKey,
        const std::optional<QByteArray>& peerPqKey);

    // Groups of five separated by two blanks, a new line before every group
    // that starts at a multiple of 20 characters.
    static QString format(const QString& digits);
};

} // namespace velkani
