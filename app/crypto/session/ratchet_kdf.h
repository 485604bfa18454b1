#pragma once

// The key derivations of the double ratchet. Both peers must derive the same
// keys, so every label and constant here is part of the protocol:
// - root step: HKDF-SHA256 salted with the root key over the Diffie-Hellman
//   output followed by the KEM secret when there is one, info
//   "velkani/ratchet/rk/v1" (or "velkani/ratchet/rk/v2" in a ratchet with a
//   KEM, on every step), 64 bytes: the new root key, then the chain key;
// - chain step: message key HMAC-SHA256(chain key, 0x01), next chain key
//   HMAC-SHA256(chain key, 0x02);
// - message: the AES-256-GCM key is HKDF-SHA256 without salt over the
//   message key, info "velkani/ratchet/aead/v1", 32 bytes.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <optional>

namespace velkani {

struct RatchetRootStep {
    Secret<32> rootKey;
    Secret<32> chainKey;
};

struct RatchetChainStep {
    Secret<32> messageKey;
    Secret<32> chainKey;
};

class RatchetKdf {
public:
    static RatchetRootStep rootStep(const Secret<32>& rootKey, const Secret<32>& dhOutput,
        const std::optional<QByteArray>& kemSecret, bool postQuantum);
    static RatchetChainStep chainStep(const Secret<32>& chainKey);
    static Secret<32> messageAeadKey(const Secret<32>& messageKey);
};

} // namespace velkani
