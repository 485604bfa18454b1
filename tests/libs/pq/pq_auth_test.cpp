// Post-quantum signing and checking of signed prekeys.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "tests/libs/pq/pq_test_libs.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// These two results go to the functions ending in With, which take the self-test's outcome as an
// argument, so a test can play a passed or a failed self-test without running one.
const PqKatResult kPassed { true, QStringLiteral("kat_ok"), QString() };
const PqKatResult kFailed { false, QStringLiteral("kat_fail"), QStringLiteral("ML-KEM-768 self-test: x") };

// Copies by pointer and size, so a zero byte inside a key or signature doesn't end the copy early.
QByteArray fromArray(const auto& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), static_cast<qsizetype>(a.size()));
}

class PqAuthTest : public ::testing::Test {
protected:
    PqAuthTest() : m_identity(VelkaniIdentity::generate())
    {
        // Signs the prekey with the identity's own Ed25519 key, so m_edKey, m_edSig and m_spk form
        // a matching set that the tests then spoil one part at a time.
        m_spk = fromArray(m_identity.signedPreKeyPub());
        m_edKey = fromArray(m_identity.signingKey());
        m_edSig = fromArray(m_identity.signingKeyPair().sign(bytesOf(m_spk)));
        m_seed = toByteArray(m_identity.pqSigningSeed().bytes());
    }

    // Order matters: members are built from the top down, and the binding is made from the library
    // and the signer from the binding.
    NativePqLibrary m_lib { pq::test::realLibraryPath() };
    MLDSAImpl m_binding = MLDSAImpl::forLibrary(m_lib);
    MlDsaNativeSig m_sig { m_binding };
    VelkaniIdentity m_identity;
    QByteArray m_spk, m_edKey, m_edSig, m_seed;
};

} // namespace

TEST_F(PqAuthTest, failed_self_test_gives_no_keys_and_accepts_on_ed25519_alone)
{
    EXPECT_FALSE(PqAuth::keyPairWith(kFailed, m_sig, m_seed));
    EXPECT_FALSE(PqAuth::payloadWith(kFailed, m_sig, m_seed, m_spk));
    const PqSigKeyPair pair = *PqAuth::keyPairWith(kPassed, m_sig, m_seed);
    // The signature has the length of a real one but is filler, and nullopt means no objection. So
    // after a failed self-test the post-quantum part isn't judged, and the matching Ed25519
    // signature decides.
    EXPECT_EQ(PqAuth::checkSpkWith(kFailed, m_sig, m_edKey, m_edSig, pair.publicKey(), QByteArray(3309, 'x'), m_spk),
        std::nullopt);
}

TEST_F(PqAuthTest, peer_prekey_checks_give_their_codes)
{
    const PqSigKeyPair pair = *PqAuth::keyPairWith(kPassed, m_sig, m_seed);
    const QByteArray good = m_sig.sign(pair.secretKey(), m_spk, PqAuth::ctxSpk());
    // A genuine signature by the same key over the same prekey; just the context differs, so a
    // refusal can come from nothing else.
    const QByteArray otherContext = m_sig.sign(pair.secretKey(), m_spk, PqAuth::ctxPqSpk());
    QByteArray otherPrekey = m_spk;
    // Flipping one bit keeps the length right while the signatures made over m_spk no longer fit.
    otherPrekey[0] = static_cast<char>(otherPrekey[0] ^ 1);
    using Opt = std::optional<QByteArray>;
    struct Row {
        const char* name;
        Opt edKey, edSig, pqKey, pqSig;
        QByteArray prekey;
        std::optional<QString> code;
    };
    // The cut values are one byte short: 63 of 64, 31 of 32 and 3308 of 3309. A missing Ed25519
    // part gives another code than a wrong one, and a missing post-quantum signature counts as an
    // error just when a key for it is known.
    const Row rows[] = {
        { "both good", m_edKey, m_edSig, pair.publicKey(), good, m_spk, std::nullopt },
        { "no ed25519 key", std::nullopt, m_edSig, pair.publicKey(), good, m_spk, QStringLiteral("spk_unverifiable") },
        { "no ed25519 signature", m_edKey, std::nullopt, std::nullopt, std::nullopt, m_spk,
            QStringLiteral("spk_unverifiable") },
        { "63-byte ed25519 signature", m_edKey, m_edSig.left(63), pair.publicKey(), good, m_spk,
            QStringLiteral("spk_sig_bad") },
        { "31-byte ed25519 key", m_edKey.left(31), m_edSig, pair.publicKey(), good, m_spk,
            QStringLiteral("spk_sig_bad") },
        { "ed25519 over another prekey", m_edKey, m_edSig, pair.publicKey(), good, otherPrekey,
            QStringLiteral("spk_sig_bad") },
        { "no pq key known", m_edKey, m_edSig, std::nullopt, std::nullopt, m_spk, std::nullopt },
        { "pq key known, signature missing", m_edKey, m_edSig, pair.publicKey(), std::nullopt, m_spk,
            QStringLiteral("spk_pq_sig_missing") },
        { "pq signature with the pq-prekey context", m_edKey, m_edSig, pair.publicKey(), otherContext, m_spk,
            QStringLiteral("spk_pq_sig_bad") },
        { "pq signature of wrong size", m_edKey, m_edSig, pair.publicKey(), good.left(3308), m_spk,
            QStringLiteral("spk_pq_sig_bad") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            PqAuth::checkSpkWith(kPassed, m_sig, row.edKey, row.edSig, row.pqKey, row.pqSig, row.prekey), row.code);
    }
}

TEST_F(PqAuthTest, devices_of_one_phrase_publish_the_same_signing_key)
{
    // The calls below are given no signer, unlike those above that take m_sig, so the process-wide
    // library has to be pointed at the real build first.
    pq::test::useRealLibraryForProcess();
    const VelkaniIdentity second = VelkaniIdentity::fromMnemonic(m_identity.mnemonic());
    const std::optional<Json> a = velkani::test::await(PqAuth::payload(m_identity, m_spk));
    const std::optional<Json> b = velkani::test::await(PqAuth::payload(second, m_spk));
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["pq_signing_key"], (*b)["pq_signing_key"]);
    const QByteArray pk = *fromBase64(QString::fromStdString((*a)["pq_signing_key"].get<std::string>()));
    EXPECT_EQ(pk.size(), 1952);
    // The two signatures aren't compared with each other; each has to pass against the one shared
    // key.
    for (const Json* p : { &*a, &*b }) {
        const QByteArray sig = *fromBase64(QString::fromStdString((*p)["spk_pq_signature"].get<std::string>()));
        EXPECT_EQ(sig.size(), 3309);
        EXPECT_EQ(velkani::test::await(PqAuth::checkSpk(m_edKey, m_edSig, pk, sig, m_spk)), std::nullopt);
    }
    EXPECT_EQ(velkani::test::await(PqAuth::keyPair(second))->publicKey(), pk);
}
