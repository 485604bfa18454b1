// The session start and the double ratchet against fixed vectors that
// oracle/ratchet_oracle.py wrote independently (python3-cryptography, and
// @noble/post-quantum for the ML-KEM prekey): exact root, chain, message and
// session-start keys, stored ratchets that must read the script's messages,
// first envelopes the responder must open, rows with a wrong label that
// must not match, and the script run live on fresh random inputs.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/double_ratchet.h"
#include "app/crypto/session/ratchet_kdf.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/session_start.h"
#include "tests/crypto/oracle.h"
#include "tests/crypto/session/real_pq_library.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

// Decodes a 64-digit hex field into a 32-byte secret. first<32>() needs at least 32 decoded bytes
// and drops the rest, and at() throws when the row lacks the field.
Secret<32> secretAt(const Json& row, const char* key)
{
    return Secret<32>(bytesOf(test::fromHex(row.at(key).get<std::string>())).first<32>());
}

std::string hex(const Secret<32>& secret)
{
    return toByteArray(secret.bytes()).toHex().toStdString();
}

// toHex() writes lower-case digits and results are compared as text, so the vector file has to
// spell its hex in lower case too.
std::string hex(const QByteArray& bytes)
{
    return bytes.toHex().toStdString();
}

// A null kem_secret means a step without post-quantum input and becomes nullopt, which is not the
// same as an empty secret. The field itself must be present, since at() throws on a missing key.
std::optional<QByteArray> kemSecretOf(const Json& row)
{
    if (row.at("kem_secret").is_null())
        return std::nullopt;
    return test::fromHex(row.at("kem_secret").get<std::string>());
}

// Recomputes one root step from the row's private key and the peer's public key, then joins both
// resulting keys as "root|chain" so that a single text comparison covers them.
std::string rootOutput(const Json& row)
{
    PublicKey32 peer {};
    const QByteArray pub = test::fromHex(row.at("pub").get<std::string>());
    // Copies exactly 32 bytes, so the row's pub field must decode to at least that many.
    std::copy_n(bytesOf(pub).begin(), 32, peer.begin());
    const auto step = RatchetKdf::rootStep(secretAt(row, "root_key"),
        X25519KeyPair::fromPrivate(secretAt(row, "priv")).sharedSecret(peer), kemSecretOf(row),
        row.at("pq").get<bool>());
    return hex(step.rootKey) + "|" + hex(step.chainKey);
}

// Walks the symmetric chain, feeding each step's next chain key into the following one, so an
// error in one step also shows in later lines. With steps = 3 the result has three lines, each
// "message key|AEAD key|next chain key".
std::string chainOutput(const Json& row, std::size_t steps)
{
    std::string out;
    Secret<32> ck = secretAt(row, "chain_key");
    for (std::size_t i = 0; i < steps; ++i) {
        auto [messageKey, next] = RatchetKdf::chainStep(ck);
        out += hex(messageKey) + "|" + hex(RatchetKdf::messageAeadKey(messageKey)) + "|" + hex(next) + "\n";
        // The move comes after next has been written to the output, because a moved-from secret
        // can no longer be relied on to hold the key.
        ck = std::move(next);
    }
    return out;
}

// Has to use the same field order, separators and line ends as chainOutput(), since the two
// strings are compared whole.
std::string expectedChain(const Json& steps)
{
    std::string out;
    for (const Json& s : steps)
        out += s.at("message_key").get<std::string>() + "|" + s.at("aead_key").get<std::string>() + "|"
            + s.at("chain_key").get<std::string>() + "\n";
    return out;
}

// A null opk_b stands for a session start without a one-time prekey; both sides then have to leave
// that part out.
std::optional<X25519KeyPair> oneTimeOf(const Json& row)
{
    if (row.at("opk_b").is_null())
        return std::nullopt;
    return X25519KeyPair::fromPrivate(secretAt(row, "opk_b"));
}

// Both sides' secrets, which must be equal to each other.
std::pair<std::string, std::string> x3dhOutput(const Json& row)
{
    const auto oneTime = oneTimeOf(row);
    // The initiator may know just the public half of the one-time key, while the responder gets
    // the whole pair. Wrapping the key in std::optional gives both branches of the conditional a
    // common type.
    const std::optional<PublicKey32> oneTimePub = oneTime ? std::optional(oneTime->publicKey()) : std::nullopt;
    const auto ikA = X25519KeyPair::fromPrivate(secretAt(row, "ik_a"));
    const auto ekA = X25519KeyPair::fromPrivate(secretAt(row, "ek_a"));
    const auto ikB = X25519KeyPair::fromPrivate(secretAt(row, "ik_b"));
    const auto spkB = X25519KeyPair::fromPrivate(secretAt(row, "spk_b"));
    // Each side gets its own key pairs and the other side's public keys, so equal results show
    // that both orders of the exchange meet in one secret.
    return { hex(SessionStart::initiatorSecret(ikA, ekA, ikB.publicKey(), spkB.publicKey(), oneTimePub)),
        hex(SessionStart::responderSecret(ikB, spkB, oneTime, ikA.publicKey(), ekA.publicKey())) };
}

// Dereferences the KEM secret directly, so a pq_mix row must not hold null there.
std::string mixOutput(const Json& row)
{
    return hex(SessionStart::mixPq(secretAt(row, "secret"), *kemSecretOf(row)));
}

// The lookup answers nullptr for whatever number it is asked, so a state restored here cannot
// count on finding a stored KEM key.
DoubleRatchet restored(const Json& state)
{
    return DoubleRatchet::fromJson(state, [](long long) -> const PqKem* { return nullptr; });
}

// The vector file is read once before the first test of the suite and then shared. rows() hands
// out const references into it, so tests cannot change what a later test sees.
class SessionVectors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_vectors = test::readVectors("session/data/ratchet_vectors.json"); }
    static const Json& rows(const char* section) { return s_vectors.at(section); }
    static inline Json s_vectors;
};

// Runs `check` on every row with the row's validity.
template <typename Check> void forRows(const Json& rows, Check check)
{
    // Without this check an empty section would loop zero times and pass. Being fatal, it leaves
    // this helper but not the calling test.
    ASSERT_FALSE(rows.empty());
    for (const Json& row : rows) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        // A row without a "valid" field counts as valid; only rows marked false must differ from
        // the script.
        check(row, row.value("valid", true));
    }
}

// A valid row must give the script's value, an invalid one another value.
void expectMatches(bool valid, const std::string& app, const std::string& script)
{
    if (valid)
        EXPECT_EQ(app, script);
    else
        EXPECT_NE(app, script);
}

TEST_F(SessionVectors, root_chain_and_message_keys_are_the_scripts)
{
    forRows(rows("root"), [](const Json& row, bool valid) {
        expectMatches(valid, rootOutput(row),
            row.at("out_root_key").get<std::string>() + "|" + row.at("out_chain_key").get<std::string>());
    });
    forRows(rows("chain"), [](const Json& row, bool valid) {
        // The number of steps comes from the row's expected list, so both strings have equally
        // many lines.
        expectMatches(valid, chainOutput(row, row.at("steps").size()), expectedChain(row.at("steps")));
    });
}

TEST_F(SessionVectors, x3dh_secret_and_post_quantum_mix_are_the_scripts_on_both_sides)
{
    forRows(rows("x3dh"), [](const Json& row, bool valid) {
        const auto [initiator, responder] = x3dhOutput(row);
        // Both sides must agree even on an invalid row; the flag only decides whether the shared
        // value equals the script's.
        EXPECT_EQ(initiator, responder);
        expectMatches(valid, initiator, row.at("secret").get<std::string>());
    });
    forRows(rows("pq_mix"),
        [](const Json& row, bool valid) { expectMatches(valid, mixOutput(row), row.at("mixed").get<std::string>()); });
}

TEST_F(SessionVectors, stored_responder_reads_the_scripts_chain_with_its_message_keys)
{
    forRows(rows("stored_receive"), [](const Json& row, bool) {
        DoubleRatchet bob = restored(row.at("state"));
        const Json& messages = row.at("messages");
        const Json& order = row.at("order");
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The order list holds indexes into messages, so a row can deliver them out of
            // sequence; the plaintext is looked up by the same index.
            const std::size_t at = order[i].get<std::size_t>();
            EXPECT_EQ(await(bob.decrypt(RatchetMessage::fromJson(messages.at(at)))).toStdString(),
                row.at("plaintexts").at(at));
            // The stored state is compared after the first delivery, because a message from
            // further along the chain makes the ratchet keep the keys of those it jumped over.
            if (i == 0) {
                const Json stored = bob.toJson();
                EXPECT_EQ(stored.at("skipped"), row.at("skipped_after_first"));
                EXPECT_EQ(stored.at("ckr"), row.at("ckr_after_first"));
            }
        }
        // A key left here would mean that a late message did not use up its stored key, so a row's
        // order has to deliver all the messages it skipped.
        EXPECT_EQ(bob.skippedCount(), 0u);
    });
}

TEST_F(SessionVectors, stored_sender_seals_under_the_scripts_message_keys)
{
    // Sealed bytes are not compared. Each message is opened with the script's AEAD key instead,
    // and GCM opens only if the key, nonce and header text all match those used for sealing.
    forRows(rows("stored_send"), [](const Json& row, bool) {
        DoubleRatchet alice = restored(row.at("state"));
        const Json& plaintexts = row.at("plaintexts");
        for (std::size_t i = 0; i < plaintexts.size(); ++i) {
            const QByteArray plaintext = QByteArray::fromStdString(plaintexts[i].get<std::string>());
            const RatchetMessage m = await(alice.encrypt(plaintext));
            // Numbers must run from 0, so the stored state has to stand at the start of its
            // sending chain.
            EXPECT_EQ(m.h.n, static_cast<long long>(i));
            const QByteArray key = test::fromHex(row.at("aead_keys").at(i).get<std::string>());
            // The message keeps ciphertext and tag apart, while the open call takes the tag
            // appended to the ciphertext.
            const auto opened = aes256GcmOpen(bytesOf(key).first<32>(), bytesOf(m.n).first<kGcmNonceSize>(),
                bytesOf(m.ct + m.mac), bytesOf(m.h.aad()));
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(*opened, plaintext);
        }
        // The last chain key shows that the sender advanced once per message, beyond using the
        // right message keys.
        EXPECT_EQ(alice.toJson().at("cks"), row.at("cks_after"));
    });
}

TEST_F(SessionVectors, responder_opens_the_scripts_first_envelopes_with_their_chain_key)
{
    ASSERT_TRUE(test::kRealPq);
    forRows(rows("prekey_envelopes"), [](const Json& row, bool) {
        // The responder's identity comes from the row's phrase alone, so the envelope must have
        // been made for the keys that this phrase yields.
        const VelkaniIdentity bob
            = VelkaniIdentity::fromMnemonic(QString::fromStdString(row.at("phrase").get<std::string>()));
        auto [plaintext, session]
            = await(RatchetSession::respond(bob, QString::fromStdString(row.at("envelope").get<std::string>())));
        EXPECT_EQ(plaintext.toStdString(), row.at("plaintext"));
        EXPECT_EQ(session.toJson().at("ratchet").at("ckr"), row.at("ckr_after"));
    });
}

TEST(SessionScript, independent_script_agrees_on_fresh_random_inputs)
{
    auto randomHex = [](std::size_t n) { return hex(randomBytes(n)); };
    // Private keys may be random bytes because X25519 clamps them, while the peer key is taken
    // from a generated pair. The two rows cover a step without and with a KEM secret.
    const Json root = Json::array({
        { { "root_key", randomHex(32) }, { "priv", randomHex(32) },
            { "pub", hex(toByteArray(ByteView(X25519KeyPair::generate().publicKey()))) }, { "kem_secret", nullptr },
            { "pq", false } },
        { { "root_key", randomHex(32) }, { "priv", randomHex(32) },
            { "pub", hex(toByteArray(ByteView(X25519KeyPair::generate().publicKey()))) },
            { "kem_secret", randomHex(32) }, { "pq", true } },
    });
    // Json::array fixes the type: a brace list with a single element can otherwise be taken as
    // that element itself.
    const Json chain = Json::array({ { { "chain_key", randomHex(32) }, { "steps", 3 } } });
    const Json x3dh = Json::array({
        { { "ik_a", randomHex(32) }, { "ek_a", randomHex(32) }, { "ik_b", randomHex(32) }, { "spk_b", randomHex(32) },
            { "opk_b", nullptr } },
        { { "ik_a", randomHex(32) }, { "ek_a", randomHex(32) }, { "ik_b", randomHex(32) }, { "spk_b", randomHex(32) },
            { "opk_b", randomHex(32) } },
    });
    const Json mix = Json::array({ { { "secret", randomHex(32) }, { "kem_secret", randomHex(32) } } });

    // The script receives inputs only and works out its own results. Answers are matched by
    // position, so it must return rows in the order given.
    const test::OracleRun run = test::runOracle("session/oracle/ratchet_oracle.py",
        Json { { "root", root }, { "chain", chain }, { "x3dh", x3dh }, { "pq_mix", mix } });
    // Ends the test before the output is read, with the script's own error text as the message.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json& out = run.output;
    for (std::size_t i = 0; i < root.size(); ++i)
        EXPECT_EQ(rootOutput(root[i]),
            out["root"][i]["root_key"].get<std::string>() + "|" + out["root"][i]["chain_key"].get<std::string>());
    // The literal 3 must equal the "steps" value sent to the script, or the two strings differ in
    // length.
    EXPECT_EQ(chainOutput(chain[0], 3), expectedChain(out["chain"][0]));
    for (std::size_t i = 0; i < x3dh.size(); ++i) {
        const auto [initiator, responder] = x3dhOutput(x3dh[i]);
        EXPECT_EQ(initiator, out["x3dh"][i]["secret"]);
        EXPECT_EQ(responder, out["x3dh"][i]["secret"]);
    }
    EXPECT_EQ(mixOutput(mix[0]), out["pq_mix"][0]["mixed"]);
}

} // namespace
} // namespace velkani
