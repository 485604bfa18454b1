#pragma once

// The two keys of one sealed sync connection, derived from the identity's
// sync key, so that only devices restored from the same recovery phrase
// (and, on the local network, holding the right code) can talk.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

namespace velkani {

struct SyncKeys {
    Secret<32> send;
    Secret<32> receive;

    // HKDF-SHA-256 of `syncKey` with `salt`: one key with info "<label>
    // listener->scanner", one with "<label> scanner->listener". The device
    // that listened sends with the first; the one that joined with the second.
    static SyncKeys derive(
        std::span<const std::uint8_t, 32> syncKey, const QByteArray& salt, const QString& label, bool listener);
};

} // namespace velkani
