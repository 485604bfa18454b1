/*
 * Stateless key derivations for the ratchet: a root step starts a chain, each chain step gives one
 * message key and the next chain key, and each message key becomes one cipher key. Callers must
 * replace the keys they passed in with the ones returned.
 */
#include "app/crypto/session/ratchet_kdf.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"

#include <string_view>

namespace velkani {
namespace {

ByteView label(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

Secret<32> hmacStep(const Secret<32>& chainKey, std::uint8_t which)
{
    // The digest lands in a plain array, so it is copied into a Secret and the array is wiped.
    auto mac = hmacSha256(chainKey.bytes(), ByteView(&which, 1));
    Secret<32> out { std::span<const std::uint8_t, 32>(mac) };
    secureZero(mac.data(), mac.size());
    return out;
}

} // namespace

RatchetRootStep RatchetKdf::rootStep(
    const Secret<32>& rootKey, const Secret<32>& dhOutput, const std::optional<QByteArray>& kemSecret, bool postQuantum)
{
    QByteArray ikm = toByteArray(dhOutput.bytes());
    if (kemSecret)
        ikm.append(*kemSecret);
    Secret<64> out;
    hkdfSha256(bytesOf(ikm), rootKey.bytes(), label(postQuantum ? "velkani/ratchet/rk/v2" : "velkani/ratchet/rk/v1"),
        out.mutableBytes());
    wipe(ikm);
    // The halves must keep this order, because a peer that swapped them would derive different
    // keys from here on.
    return { Secret<32>(out.bytes().first<32>()), Secret<32>(out.bytes().last<32>()) };
}

RatchetChainStep RatchetKdf::chainStep(const Secret<32>& chainKey)
{
    return { hmacStep(chainKey, 0x01), hmacStep(chainKey, 0x02) };
}

Secret<32> RatchetKdf::messageAeadKey(const Secret<32>& messageKey)
{
    return deriveLabelled<32>(messageKey.bytes(), "velkani/ratchet/aead/v1");
}

} // namespace velkani
