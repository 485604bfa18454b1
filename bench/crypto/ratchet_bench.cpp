// Cost of one message through a session (encrypt plus decrypt of a short
// text, envelope included) beside the primitives it is made of, in the same
// run: one X25519 agreement, the HKDF and HMAC steps and AES-256-GCM.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/ratchet_session.h"
#include "bench/support/bench_files.h"
#include "tests/support/await.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace velkani {
namespace {

using test::await;

// Times a short message through a pair of ratchet sessions, and beside it the single primitives on
// inputs prepared ahead of their loops. `makeSessions` links the pair by passing a first message
// from one to the other, so the handshake is over before the timing starts. The session benchmarks
// keep one pair for the whole loop, and each message moves the state of both ends on, so an
// envelope has to be opened by the partner of the session that made it.
const QByteArray kText = "See you at 7 by the station?";

// Two ends of one conversation: `a` opened it and `b` answered.
struct Sessions {
    RatchetSession a;
    RatchetSession b;
};

// Alice starts from Bob's public keys alone, and Bob's session is then derived from her first
// envelope. With `postQuantum` false, `pq` stays empty and the agreement uses only the classic
// keys.
Sessions makeSessions(bool postQuantum)
{
    const VelkaniIdentity alice = VelkaniIdentity::generate();
    const VelkaniIdentity bob = VelkaniIdentity::generate();
    std::optional<PeerPq> pq;
    if (postQuantum) {
        const auto pair = await(PqPrekey::keyPair(bob, 2));
        if (pair)
            pq = PeerPq { pair->publicKey(), &MlKemNativeKem::mlKem1024() };
    }
    RatchetSession a = await(RatchetSession::initiate(alice, bob.identityKey(), pq, bob.signedPreKeyPub()));
    // The responder cannot be made without a message from the initiator, so this "hello" is used
    // up here and is not part of any measurement.
    auto responded = await(RatchetSession::respond(bob, await(a.encrypt("hello"))));
    return { std::move(a), std::move(responded.session) };
}

// One direction, one chain: the common case of a burst of messages.
void BM_SessionMessage(benchmark::State& state)
{
    // Argument 0 gives the classic pair and 1 the post-quantum one, matching the label below.
    Sessions s = makeSessions(state.range(0) != 0);
    for (auto _ : state) {
        // Each envelope is opened before the next is made, so messages always arrive in order and
        // none is skipped.
        const QString envelope = await(s.a.encrypt(kText));
        benchmark::DoNotOptimize(await(s.b.decrypt(envelope)));
    }
    state.SetLabel(state.range(0) ? "pq" : "classic");
}
BENCHMARK(BM_SessionMessage)->Arg(0)->Arg(1);

// Alternating directions: every message starts a ratchet step.
void BM_SessionPingPong(benchmark::State& state)
{
    Sessions s = makeSessions(state.range(0) != 0);
    bool fromA = true;
    for (auto _ : state) {
        // References, not copies: both sessions have to keep the state that the last message left
        // behind.
        RatchetSession& from = fromA ? s.a : s.b;
        RatchetSession& to = fromA ? s.b : s.a;
        benchmark::DoNotOptimize(await(to.decrypt(await(from.encrypt(kText)))));
        fromA = !fromA;
    }
    state.SetLabel(state.range(0) ? "pq" : "classic");
}
BENCHMARK(BM_SessionPingPong)->Arg(0)->Arg(1);

void BM_X25519(benchmark::State& state)
{
    // Both key pairs are made outside the loop, so only the agreement itself is timed.
    const X25519KeyPair own = X25519KeyPair::generate();
    const PublicKey32 peer = X25519KeyPair::generate().publicKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(own.sharedSecret(peer));
}
BENCHMARK(BM_X25519);

void BM_Hkdf32(benchmark::State& state)
{
    const QByteArray key = randomBytes(32);
    std::array<std::uint8_t, 32> out {};
    const std::string_view info = "velkani/ratchet/aead/v1";
    for (auto _ : state) {
        // Fills 32 bytes, the length of one SHA-256 output, so the expansion takes a single HMAC
        // round.
        hkdfSha256(bytesOf(key), {}, ByteView(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Hkdf32);

void BM_HmacStep(benchmark::State& state)
{
    const QByteArray key = randomBytes(32);
    // A named variable because the view needs an address; the message is this one byte.
    const std::uint8_t one = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(hmacSha256(bytesOf(key), ByteView(&one, 1)));
}
BENCHMARK(BM_HmacStep);

void BM_AesGcmSealOpen(benchmark::State& state)
{
    const Secret<32> key = randomSecret<32>();
    const QByteArray nonce = randomBytes(12);
    // A view into `nonce` with its length of 12 fixed in the type, so the byte array has to
    // outlive it.
    const auto n = std::span<const std::uint8_t, 12>(reinterpret_cast<const std::uint8_t*>(nonce.constData()), 12);
    for (auto _ : state) {
        // The text is 28 bytes, so the cipher handles one full 16-byte block and one of 12. One
        // iteration covers both the sealing and the opening, like a message through a session.
        const QByteArray sealed = aes256GcmSeal(key.bytes(), n, bytesOf(kText));
        benchmark::DoNotOptimize(aes256GcmOpen(key.bytes(), n, bytesOf(sealed)));
    }
}
BENCHMARK(BM_AesGcmSealOpen);

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    // Only a default: a library path already set in the environment wins. It is put in place
    // before any benchmark runs, so the post-quantum variants find it.
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", QByteArray(velkani::bench::pqLibrary()));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
