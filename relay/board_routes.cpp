#include "relay/board_routes.h"

#include "relay/relay_server.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace velkani::relay {
namespace {

constexpr size_t kKeyBytes = 32;

QByteArray rawKey(EVP_PKEY* key, int (*get)(const EVP_PKEY*, unsigned char*, size_t*))
{
    QByteArray out(qsizetype(kKeyBytes), '\0');
    size_t length = kKeyBytes;
    if (get(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 || length != kKeyBytes)
        throw std::runtime_error("abuse key export failed");
    return out;
}

} // namespace

BoardAbuseKey BoardAbuseKey::generate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("abuse key generation failed");
    BoardAbuseKey out;
    out.privateKey = rawKey(key.get(), EVP_PKEY_get_raw_private_key);
    out.publicKey = rawKey(key.get(), EVP_PKEY_get_raw_public_key);
    // A new pair gets a new id, so bindings made under an earlier run's key are told apart.
    const QByteArray digest = QCryptographicHash::hash(out.publicKey, QCryptographicHash::Sha256);
    out.kid = QStringLiteral("local-")
        + QString::fromLatin1(digest.left(6).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return out;
}

void registerBoardRoutes(RelayServer& server, const BoardAbuseKey& key)
{
    const Json answer { { "kid", key.kid.toStdString() }, { "pub", key.publicKey.toBase64().toStdString() } };
    server.route("GET", QStringLiteral("/api/board/abuse/key"),
        [answer](const RelayRequest&) { return RelayResponse::json(200, answer); });
}

} // namespace velkani::relay
