// A process whose post-quantum library is missing: the self-test fails, so
// sessions start classic without error, no post-quantum prekey exists, and
// a prekey envelope that carries a KEM ciphertext cannot be answered.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/ratchet_session.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

const bool kNoPq = test::usePqLibrary("/nonexistent/libvelkani_pq.so");

TEST(FailedSelfTest, sessions_run_classic_and_pq_envelopes_get_pq_unavailable)
{
    ASSERT_TRUE(kNoPq);
    ASSERT_FALSE(await(PqKat::run()).passed);
    const VelkaniIdentity alice = VelkaniIdentity::generate();
    const VelkaniIdentity bob = VelkaniIdentity::generate();
    EXPECT_FALSE(await(PqPrekey::keyPair(bob)).has_value());
    EXPECT_FALSE(await(PqPrekey::publishPayload(bob)).has_value());
    int reports = 0;
    EXPECT_FALSE(await(PqPrekey::peerEk([&](const QString&, const Json&) { ++reports; }, std::nullopt,
                           QByteArray(32, 1), Json { { "public_key", "AAAA" } }))
                     .has_value());
    EXPECT_EQ(reports, 0);

    // A structurally valid peer key: the failed self-test alone stops the mix.
    const PeerPq peerPq { randomBytes(1568), &MlKemNativeKem::mlKem1024() };
    RatchetSession a = await(RatchetSession::initiate(alice, bob.identityKey(), peerPq, bob.signedPreKeyPub()));
    EXPECT_FALSE(a.postQuantum());
    const QString first = await(a.encrypt("classic"));
    EXPECT_FALSE(RatchetSession::prekeyHasPq(first));
    auto [plaintext, b] = await(RatchetSession::respond(bob, first));
    EXPECT_EQ(plaintext, "classic");
    EXPECT_EQ(await(a.decrypt(await(b.encrypt("back")))), "back");

    Json withPq = test::envelopeJson(first);
    withPq["pqct"] = test::b64(QByteArray(1568, 3)).toStdString();
    EXPECT_EQ(test::failureOf([&] { await(RatchetSession::respond(bob, test::envelopeText(withPq))); }),
        "pq_unavailable: peer used PQ, this device cannot");
}

} // namespace
} // namespace velkani
