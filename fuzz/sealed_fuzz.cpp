// Sealed-sender bodies and decrypted plaintexts from arbitrary bytes: the
// opener and the plaintext reader answer none and never raise.

#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/session/sealed_sender.h"
#include "fuzz/fuzz_util.h"

#include <QByteArray>

#include <cstdlib>

namespace {

using namespace velkani;

// The prekey comes from a fixed seed of 64 bytes of value 5, so it is the same in every process;
// the identity is whatever generate() yields.
struct Keys {
    X25519KeyPair identity = X25519KeyPair::generate();
    PqKeyPair prekey = MlKemNativeKem::mlKem1024().keygenFromSeed(QByteArray(64, 5));
};

// Built on the first call and shared by all later inputs, so the keys are made once per process;
// never deleted, so no destructor runs at exit.
Keys& keys()
{
    static Keys* k = new Keys;
    return *k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The result is dropped: an exception that escapes ends the run.
    SealedSender::readPlaintext(false, bytes);
    SealedSender::readPlaintext(true, bytes);
    const QString body = base64(bytesOf(bytes));
    for (const char* prefix : { "ss1.", "ss2." }) {
        const QString text = QString::fromLatin1(prefix) + body;
        if (fuzz::now(SealedSender::open(keys().identity, keys().prekey.secretKey(), QStringLiteral("acct"), text)))
            std::abort(); // nothing forged opens
    }
    // Here the input is the whole text, so the prefix and the encoding are arbitrary too.
    fuzz::now(SealedSender::open(
        keys().identity, keys().prekey.secretKey(), QStringLiteral("acct"), QString::fromLatin1(bytes)));
    return 0;
}
