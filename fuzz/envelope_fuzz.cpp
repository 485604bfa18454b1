// Session envelopes, ratchet headers and stored ratchets from arbitrary
// text: the peeks and parsers fail cleanly, and a failed decryption leaves
// the session byte for byte as it was.

#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/session/double_ratchet.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/session_envelope.h"
#include "fuzz/fuzz_util.h"

#include <cstdlib>

namespace {

using namespace velkani;

// A classic responder ratchet that has received one message.
DoubleRatchet& receiver()
{
    static DoubleRatchet* bob = [] {
        Secret<32> secret;
        secret.mutableBytes()[0] = 1;
        X25519KeyPair spk = X25519KeyPair::generate();
        const PublicKey32 pub = spk.publicKey();
        auto alice = fuzz::now(DoubleRatchet::initSender(secret.clone(), pub, nullptr));
        auto* r = new DoubleRatchet(DoubleRatchet::initReceiver(secret.clone(), std::move(spk), nullptr));
        fuzz::now(r->decrypt(fuzz::now(alice.encrypt("first"))));
        return r;
    }();
    return *bob;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromLatin1(bytes);
    RatchetSession::prekeyHasPq(text);
    try {
        RatchetSession::typeOf(text);
        RatchetSession::sdevOf(text);
        RatchetSession::prekeyIk(text);
    } catch (const CryptoError&) {
    }
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    try {
        DoubleRatchet::fromJson(json, [](long long) -> const PqKem* { return nullptr; });
    } catch (const CryptoError&) {
    }
    try {
        RatchetSession::fromJson(json);
    } catch (const CryptoError&) {
    }
    DoubleRatchet& bob = receiver();
    const std::string before = bob.toJson().dump();
    try {
        const RatchetMessage message
            = RatchetMessage::fromJson(json.is_object() && json.contains("msg") ? json["msg"] : json);
        fuzz::now(bob.decrypt(message));
        std::abort(); // a forged message never authenticates
    } catch (const CryptoError&) {
        if (bob.toJson().dump() != before)
            std::abort();
    }
    return 0;
}
