// Two devices driven by the fuzzer's bytes: each byte sends, delivers (in
// any order), replays or tampers with a message. Every delivered message
// decrypts to what was sent, unless the skip limit refuses it; every replay
// or tampered copy fails and leaves the receiver unchanged.

#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/session/double_ratchet.h"
#include "app/crypto/session/session_error.h"
#include "fuzz/fuzz_util.h"

#include <cstdlib>
#include <deque>
#include <string>

namespace {

using namespace velkani;

struct InFlight {
    RatchetMessage message;
    QByteArray plaintext;
    bool delivered = false;
};

struct Side {
    DoubleRatchet ratchet;
    std::deque<InFlight> inbox; // messages addressed to this side
};

void deliver(Side& to, std::size_t index, std::uint8_t mode)
{
    if (to.inbox.empty())
        return;
    InFlight& m = to.inbox[index % to.inbox.size()];
    RatchetMessage copy = m.message;
    const bool tamper = (mode & 3) == 0 && !copy.ct.isEmpty();
    if (tamper)
        copy.ct[0] = static_cast<char>(copy.ct[0] ^ (mode | 1));
    const std::string before = to.ratchet.toJson().dump();
    try {
        const QByteArray got = fuzz::now(to.ratchet.decrypt(copy));
        if (tamper || m.delivered || got != m.plaintext)
            std::abort();
        m.delivered = true;
    } catch (const CryptoError& e) {
        if (!tamper && !m.delivered && std::string(e.what()) != "too many skipped messages"
            && !dynamic_cast<const CryptoAuthError*>(&e))
            std::abort();
        if (to.ratchet.toJson().dump() != before)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const PqKem* kem = (data[0] & 1) ? &MlKemNativeKem::mlKem768() : nullptr;
    Secret<32> secret;
    X25519KeyPair spk = X25519KeyPair::generate();
    const PublicKey32 pub = spk.publicKey();
    Side alice { fuzz::now(DoubleRatchet::initSender(secret.clone(), pub, kem)), {} };
    Side bob { DoubleRatchet::initReceiver(secret.clone(), std::move(spk), kem), {} };
    bool bobCanSend = false;
    int counter = 0;
    for (std::size_t i = 1; i < size && i < 256; ++i) {
        const std::uint8_t op = data[i];
        switch (op >> 6) {
        case 0: { // alice sends
            const QByteArray text = QByteArray::number(counter++);
            bob.inbox.push_back({ fuzz::now(alice.ratchet.encrypt(text)), text });
            break;
        }
        case 1: // bob sends once he has a chain
            if (bobCanSend) {
                const QByteArray text = QByteArray::number(counter++);
                alice.inbox.push_back({ fuzz::now(bob.ratchet.encrypt(text)), text });
            }
            break;
        case 2:
            deliver(bob, op & 0x0F, op >> 4);
            bobCanSend = bobCanSend
                || std::any_of(bob.inbox.begin(), bob.inbox.end(), [](const InFlight& m) { return m.delivered; });
            break;
        default:
            deliver(alice, op & 0x0F, op >> 4);
            break;
        }
    }
    return 0;
}
