/*
 * Derives one key per direction and deals them out crosswise, so what one side sends with is what
 * the other receives with.
 */
#include "app/sync/sync_keys.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

Secret<32> directionKey(std::span<const std::uint8_t, 32> syncKey, const QByteArray& salt, const QString& info)
{
    Secret<32> key;
    hkdfSha256(syncKey, bytesOf(salt), bytesOf(utf8(info)), key.mutableBytes());
    return key;
}

} // namespace

SyncKeys SyncKeys::derive(
    std::span<const std::uint8_t, 32> syncKey, const QByteArray& salt, const QString& label, bool listener)
{
    Secret<32> fromListener = directionKey(syncKey, salt, label + u" listener->scanner"_s);
    Secret<32> fromScanner = directionKey(syncKey, salt, label + u" scanner->listener"_s);
    // The two ends must pass opposite values of listener, with equal salt and label; with equal
    // values both would send under the same key.
    if (listener)
        return SyncKeys { std::move(fromListener), std::move(fromScanner) };
    return SyncKeys { std::move(fromScanner), std::move(fromListener) };
}

} // namespace velkani
