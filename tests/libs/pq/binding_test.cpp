// The binding layer and the KEM / signature interface over the real library
// (and, where a test must see whether the library was called, over the
// wrong test build).

#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_errors.h"
#include "app/crypto/pq/pq_kem.h"
#include "tests/libs/pq/pq_test_libs.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace velkani;
using velkani::pq::test::fakeLibraryPath;
using velkani::pq::test::realLibraryPath;

namespace {

// The default fill suits inputs where only the length matters; tests that depend on the content
// pass their own fill.
QByteArray bytes(int n, char fill = '\x5a')
{
    return QByteArray(n, fill);
}

// Byte i is i * 5 + 1 modulo 256, so byte 0 is 1, byte 32 is 161 and byte 51 wraps to 0. The two
// 32-byte halves therefore differ, which the half-swapping test needs: with a uniform fill the
// swap would change nothing.
QByteArray seed64()
{
    QByteArray s(64, '\0');
    for (int i = 0; i < 64; ++i)
        s[i] = static_cast<char>(i * 5 + 1);
    return s;
}

// A call that throws nothing yields "(no error)", so a missing exception shows up as a text
// mismatch. Exceptions not derived from std::exception pass through to the caller.
template <typename Fn> std::string errorText(Fn fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Members are initialised in declaration order, so m_lib has to stay ahead of the KEMs and the
// binding built from it, and m_dsaBinding ahead of m_dsa. Destruction runs in reverse, which keeps
// the library object alive longest.
class PqBinding : public ::testing::Test {
protected:
    NativePqLibrary m_lib { realLibraryPath() };
    MlKemNativeKem m_kem768 { kPqParams768, m_lib };
    MlKemNativeKem m_kem1024 { kPqParams1024, m_lib };
    MLDSAImpl m_dsaBinding = MLDSAImpl::forLibrary(m_lib);
    MlDsaNativeSig m_dsa { m_dsaBinding };
};

} // namespace

TEST_F(PqBinding, keygen_is_reproducible_and_uses_both_seed_halves)
{
    for (const MlKemNativeKem* kem : { &m_kem768, &m_kem1024 }) {
        SCOPED_TRACE(kem->params().parameterSet);
        const QByteArray seed = seed64();
        const PqKeyPair a = kem->keygenFromSeed(seed);
        const PqKeyPair b = kem->keygenFromSeed(seed);
        EXPECT_EQ(a.publicKey(), b.publicKey());
        EXPECT_EQ(a.secretKey(), b.secretKey());
        EXPECT_EQ(a.publicKey().size(), kem->params().publicKeySize);
        EXPECT_EQ(a.secretKey().size(), kem->params().secretKeySize);
        // The swap turns d‖z into z‖d. In ML-KEM the public key is derived from d and not from z,
        // so it must change when the other half takes the place of d.
        const PqKeyPair swapped = kem->keygenFromSeed(seed.mid(32) + seed.left(32));
        EXPECT_NE(swapped.publicKey(), a.publicKey());
    }
}

TEST_F(PqBinding, wrong_sizes_fail_with_the_fixed_texts)
{
    // Real keys of both parameter sets let the mix-up rows pass a key that is valid for its own
    // set and wrong only for the one called, such as 1184 bytes where 1568 are required.
    const PqKeyPair k768 = m_kem768.keygenFromSeed(seed64());
    const PqKeyPair k1024 = m_kem1024.keygenFromSeed(seed64());
    const PqEncapsulation enc = m_kem768.encaps(k768.publicKey());
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    // The rows give one wrong size per call and keep the other sizes right. In the last row the
    // 4032-byte secret key is mere filler, but its length is correct, so the 256-byte context is
    // what must be reported.
    const Row rows[] = {
        { "seed 63", [&] { m_kem768.keygenFromSeed(bytes(63)); }, "ML-KEM keygen seed must be 64 bytes (d\u2016z)" },
        { "seed 65", [&] { m_kem1024.keygenFromSeed(bytes(65)); }, "ML-KEM keygen seed must be 64 bytes (d\u2016z)" },
        { "768 key to 1024", [&] { m_kem1024.encaps(k768.publicKey()); }, "ML-KEM-1024 ek must be 1568 bytes" },
        { "1024 key to 768", [&] { m_kem768.encaps(k1024.publicKey()); }, "ML-KEM-768 ek must be 1184 bytes" },
        { "coins 31", [&] { m_kem768.encaps(k768.publicKey(), bytes(31)); }, "MLKEMCoinsWrongSize" },
        { "coins 33", [&] { m_kem768.encaps(k768.publicKey(), bytes(33)); }, "MLKEMCoinsWrongSize" },
        { "ct one too many", [&] { m_kem768.decaps(enc.ciphertext() + 'x', k768.secretKey()); },
            "ML-KEM-768 ciphertext/key size" },
        { "dk short", [&] { m_kem768.decaps(enc.ciphertext(), k768.secretKey().chopped(1)); },
            "ML-KEM-768 ciphertext/key size" },
        { "dsa seed 31", [&] { m_dsa.keygenFromSeed(bytes(31)); }, "ML-DSA keygen seed must be 32 bytes" },
        { "dsa sk size", [&] { m_dsa.sign(bytes(4031), "m", {}); }, "ML-DSA-65 secret key size" },
        { "dsa ctx 256", [&] { m_dsa.sign(bytes(4032), "m", bytes(256)); }, "ML-DSA context > 255 bytes" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorText(row.call), row.text);
    }
}

TEST_F(PqBinding, coins_make_encaps_repeatable_and_decaps_recovers_the_secret)
{
    for (const MlKemNativeKem* kem : { &m_kem768, &m_kem1024 }) {
        SCOPED_TRACE(kem->params().parameterSet);
        const PqKeyPair pair = kem->keygenFromSeed(seed64());
        // The coins replace the random input of encapsulation, so the same key and coins must give
        // the same ciphertext and secret.
        const QByteArray coins = bytes(32, '\x11');
        const PqEncapsulation a = kem->encaps(pair.publicKey(), coins);
        const PqEncapsulation b = kem->encaps(pair.publicKey(), coins);
        EXPECT_EQ(a.ciphertext(), b.ciphertext());
        EXPECT_EQ(a.sharedSecret(), b.sharedSecret());
        EXPECT_EQ(a.ciphertext().size(), kem->params().ciphertextSize);
        EXPECT_EQ(kem->decaps(a.ciphertext(), pair.secretKey()), a.sharedSecret());
        // Without coins each encapsulation draws fresh randomness, so the same public key must now
        // give another ciphertext, which still decapsulates to its own secret.
        const PqEncapsulation fresh = kem->encaps(pair.publicKey());
        EXPECT_NE(fresh.ciphertext(), a.ciphertext());
        EXPECT_EQ(kem->decaps(fresh.ciphertext(), pair.secretKey()), fresh.sharedSecret());
    }
}

TEST_F(PqBinding, flipped_ciphertext_bit_gives_other_secret_without_error)
{
    for (const MlKemNativeKem* kem : { &m_kem768, &m_kem1024 }) {
        SCOPED_TRACE(kem->params().parameterSet);
        const PqKeyPair pair = kem->keygenFromSeed(seed64());
        const PqEncapsulation enc = kem->encaps(pair.publicKey());
        // Offsets 0 and 500 fall in the first ciphertext component and the last byte in the
        // second, for both sets. For ML-KEM-768 the components take 960 and 128 bytes, so the last
        // offset is 1087.
        for (int at : { 0, 500, kem->params().ciphertextSize - 1 }) {
            // Each round starts from an intact copy, so exactly one bit differs from the real
            // ciphertext.
            QByteArray ct = enc.ciphertext();
            ct[at] = static_cast<char>(ct[at] ^ 0x01);
            QByteArray secret;
            EXPECT_NO_THROW(secret = kem->decaps(ct, pair.secretKey()));
            EXPECT_EQ(secret.size(), 32);
            // ML-KEM answers a bad ciphertext with a secret derived from z and that ciphertext
            // instead of an error. Callers therefore learn of the damage only when the two sides'
            // secrets disagree.
            EXPECT_NE(secret, enc.sharedSecret());
            EXPECT_EQ(secret, kem->decaps(ct, pair.secretKey())) << "implicit rejection is deterministic";
        }
    }
}

TEST_F(PqBinding, unreduced_public_key_fails_encapsulation)
{
    QByteArray pk = m_kem768.keygenFromSeed(seed64()).publicKey();
    pk[0] = '\xff';
    // Coefficients are packed in 12 bits: byte 0 holds the low eight and the low nibble of byte 1
    // the high four. Setting them all makes the first coefficient 4095, above the largest allowed
    // value of 3328. The OR leaves the upper nibble, part of the second coefficient, as it was.
    pk[1] = static_cast<char>(pk[1] | 0x0f);
    EXPECT_THROW(m_kem768.encaps(pk), MLKEMEncapsulationFailedException);
}

TEST_F(PqBinding, tampered_secret_key_fails_decapsulation)
{
    const PqKeyPair pair = m_kem768.keygenFromSeed(seed64());
    const PqEncapsulation enc = m_kem768.encaps(pair.publicKey());
    // The key starts with three polynomials of 256 * 12 / 8 = 384 bytes, 1152 in all, so offset
    // 1157 is byte 5 of the public key stored after them. Unlike a damaged ciphertext, a damaged
    // key must throw.
    QByteArray sk = pair.secretKey();
    sk[384 * 3 + 5] = static_cast<char>(sk[384 * 3 + 5] ^ 1); // inside the embedded ek: hash check fails
    EXPECT_THROW(m_kem768.decaps(enc.ciphertext(), sk), MLKEMDecapsulationFailedException);
}

TEST_F(PqBinding, signatures_verify_only_with_their_key_message_and_context)
{
    const PqSigKeyPair pair = m_dsa.keygenFromSeed(bytes(32, '\x07'));
    EXPECT_EQ(pair.publicKey().size(), 1952);
    EXPECT_EQ(pair.secretKey().size(), 4032);
    const QByteArray msg = "prekey bytes";
    // The contexts cover the empty one, a typical label and the longest that ML-DSA allows.
    for (const QByteArray& ctx : { QByteArray(), QByteArray("velkani/spk/1/v1"), bytes(255) }) {
        SCOPED_TRACE(ctx.size());
        const QByteArray sig = m_dsa.sign(pair.secretKey(), msg, ctx);
        EXPECT_EQ(sig.size(), 3309);
        EXPECT_TRUE(m_dsa.verify(pair.publicKey(), msg, sig, ctx));
        // For the 255-byte context the added byte makes 256, so this also checks that verify
        // answers false to an overlong context, where sign throws.
        EXPECT_FALSE(m_dsa.verify(pair.publicKey(), msg, sig, ctx + 'x'));
        EXPECT_FALSE(m_dsa.verify(pair.publicKey(), msg + 'x', sig, ctx));
    }
    // An empty message is passed as a null pointer too.
    const QByteArray sig = m_dsa.sign(pair.secretKey(), {}, {});
    EXPECT_TRUE(m_dsa.verify(pair.publicKey(), {}, sig, {}));
}

TEST(PqBindingFake, verify_refuses_wrong_sizes_without_calling_the_library)
{
    // The test build accepts every signature it is asked about.
    NativePqLibrary lib(fakeLibraryPath());
    const MLDSAImpl binding = MLDSAImpl::forLibrary(lib);
    const MlDsaNativeSig dsa(binding);
    // This is the control: filler of the right sizes is accepted, with the context at its 255-byte
    // limit. Each call below gets one size wrong, so its false has to come from the binding's own
    // checks.
    EXPECT_TRUE(dsa.verify(bytes(1952), "m", bytes(3309), bytes(255)));
    EXPECT_FALSE(dsa.verify(bytes(1952), "m", bytes(3308), {}));
    EXPECT_FALSE(dsa.verify(bytes(1952), "m", bytes(3310), {}));
    EXPECT_FALSE(dsa.verify(bytes(1951), "m", bytes(3309), {}));
    EXPECT_FALSE(dsa.verify(bytes(1952), "m", bytes(3309), bytes(256)));
}

TEST(PqBindingMissing, absent_library_fails_the_call_and_verify_is_false)
{
    // Constructing the library object with a bad path must not throw; the failure appears at the
    // first call that needs an entry point.
    NativePqLibrary lib(QStringLiteral("/nonexistent/libvelkani_pq.so"));
    const MlKemNativeKem kem(kPqParams768, lib);
    EXPECT_THROW(kem.keygenFromSeed(seed64()), PqUnavailableError);
    // The filler has the exact ML-KEM-768 public key size, so a length error cannot take the place
    // of the missing-library error.
    EXPECT_THROW(kem.encaps(bytes(1184)), PqUnavailableError);
    const MLDSAImpl binding = MLDSAImpl::forLibrary(lib);
    const MlDsaNativeSig dsa(binding);
    EXPECT_THROW(dsa.keygenFromSeed(bytes(32)), PqUnavailableError);
    // Verification reports a missing library as false, not as an exception, so a caller cannot
    // tell it from a bad signature by the result.
    EXPECT_FALSE(dsa.verify(bytes(1952), "m", bytes(3309), {}));
}

TEST(PqLibraryExports, exactly_the_eleven_entry_points)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--defined-only"), realLibraryPath() });
    // The wait is also false when nm cannot be started, so a machine without the tool fails here
    // and not at the list comparison.
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    QStringList names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol gives three fields: address, type and name. The empty piece after the
        // final newline gives one and is dropped by the size check.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            names << QString::fromUtf8(parts[2]);
    }
    names.sort();
    const QStringList expected = {
        QStringLiteral("mldsa65_keypair_internal"),
        QStringLiteral("mldsa65_signature"),
        QStringLiteral("mldsa65_verify"),
        QStringLiteral("mlkem1024_dec"),
        QStringLiteral("mlkem1024_enc"),
        QStringLiteral("mlkem1024_enc_derand"),
        QStringLiteral("mlkem1024_keypair_derand"),
        QStringLiteral("mlkem768_dec"),
        QStringLiteral("mlkem768_enc"),
        QStringLiteral("mlkem768_enc_derand"),
        QStringLiteral("mlkem768_keypair_derand"),
    };
    EXPECT_EQ(names, expected);
}
