// Two parties run sessions through the real identity, prekey and
// post-quantum paths; the envelopes' exact form; the failures of respond()
// and decrypt() on malformed envelopes.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/ratchet_session.h"
#include "tests/crypto/session/real_pq_library.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkani {
namespace {

using test::await;
using test::envelopeJson;
using test::envelopeText;
using test::failureOf;

// Sessions between two shared identities go through their whole life here: initiate, a first
// envelope of type "pkm", respond, then "msg" envelopes in both directions. The fixture holds the
// identities and the helpers that build a session, while the sessions themselves are made anew in
// the tests. Several tests finish with converse(), because two sides that had derived different
// secrets would fail there. Others take a good envelope apart as JSON, change one part and encode
// it again, to see how respond() and decrypt() fail. The last test reads envelopes without any
// session.
std::vector<std::string> keysOf(const Json& j)
{
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The identities are generated once for the suite and shared by its tests, so a change made to bob
// in one test is still there in those that run after it.
class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test::kRealPq);
        alice.emplace(VelkaniIdentity::generate());
        bob.emplace(VelkaniIdentity::generate());
        // If the self-test failed, bobsPq() would give nothing and the sessions built on it would
        // start classic, so the suite stops here instead.
        ASSERT_TRUE(await(PqKat::run()).passed);
    }
    // Resetting the optionals destroys the identities when the suite ends and not during static
    // destruction at program exit.
    static void TearDownTestSuite()
    {
        alice.reset();
        bob.reset();
    }

    // Key id 1 is paired with ML-KEM-768 and any other id with ML-KEM-1024. The result is empty
    // when bob has no such key pair.
    static std::optional<PeerPq> bobsPq(int keyId)
    {
        const auto pair = await(PqPrekey::keyPair(*bob, keyId));
        if (!pair)
            return std::nullopt;
        return PeerPq { pair->publicKey(),
            keyId == 1 ? static_cast<const PqKem*>(&MlKemNativeKem::mlKem768()) : &MlKemNativeKem::mlKem1024() };
    }

    static RatchetSession aliceToBob(std::optional<PeerPq> pq, RatchetSession::InitiateOptions options = {})
    {
        // The prekey handed over must be the one that options names. The flag also decides whether
        // the envelope carries "dspk", and bob picks his private key by it.
        return await(RatchetSession::initiate(*alice, bob->identityKey(), std::move(pq),
            options.deviceSpk ? bob->deviceSignedPreKeyPub() : bob->signedPreKeyPub(), options));
    }

    // Both directions, several ratchet steps.
    static void converse(RatchetSession& a, RatchetSession& b)
    {
        // b must come from respond() on an envelope of a. Three rounds carry a0, b0, a1, b1, a2,
        // b2, and the change of direction after each message is what moves the ratchets on.
        // Replies are plain "msg" envelopes, since the responder has no prekey part to send.
        for (int round = 0; round < 3; ++round) {
            const QByteArray fromA = "a" + QByteArray::number(round);
            const QByteArray fromB = "b" + QByteArray::number(round);
            EXPECT_EQ(await(b.decrypt(await(a.encrypt(fromA)))), fromA);
            const QString reply = await(b.encrypt(fromB, QStringLiteral("dev-b")));
            EXPECT_EQ(RatchetSession::typeOf(reply), QStringLiteral("msg"));
            EXPECT_EQ(await(a.decrypt(reply)), fromB);
        }
    }

    // The optionals stay empty until SetUpTestSuite() fills them, so no key is generated while
    // statics are initialised.
    static inline std::optional<VelkaniIdentity> alice;
    static inline std::optional<VelkaniIdentity> bob;
};

TEST_F(Session, mlkem1024_prekey_gives_post_quantum_ratchets_and_the_fixed_envelope)
{
    RatchetSession a = aliceToBob(bobsPq(2));
    EXPECT_TRUE(a.postQuantum());
    const QString first = await(a.encrypt("hello", QStringLiteral("dev-a")));
    // The first encrypt() uses up the pending prekey part. From then on the session produces "msg"
    // envelopes.
    EXPECT_FALSE(a.hasPendingPrekey());
    EXPECT_TRUE(a.toJson()["pending"].is_null());

    const Json env = envelopeJson(first);
    // The list fixes the order of the fields too. "otk" is present but null when no one-time
    // prekey was used, whereas "dspk" is left out altogether.
    EXPECT_EQ(keysOf(env), (std::vector<std::string> { "t", "ik", "ek", "spk", "otk", "pqct", "sdev", "msg" }));
    EXPECT_EQ(env["t"], "pkm");
    EXPECT_EQ(env["spk"], 1);
    EXPECT_TRUE(env["otk"].is_null());
    EXPECT_EQ(test::unb64(env["pqct"]).size(), 1568);
    EXPECT_EQ(test::unb64(env["ik"]), toByteArray(ByteView(alice->identityKey())));
    EXPECT_EQ(keysOf(env["msg"]), (std::vector<std::string> { "h", "n", "ct", "mac" }));
    EXPECT_EQ(keysOf(env["msg"]["h"]), (std::vector<std::string> { "dh", "pn", "n", "pqk" }));
    // The start uses ML-KEM-1024, whose ciphertext has 1568 bytes, but the ratchet key in the
    // header has 1184 bytes, the size of an ML-KEM-768 key.
    EXPECT_EQ(test::unb64(env["msg"]["h"]["pqk"]).size(), 1184);
    // "hello" has five bytes and so does the ciphertext: nothing is padded, and the MAC travels in
    // its own field.
    EXPECT_EQ(test::unb64(env["msg"]["ct"]).size(), 5);
    // Compact JSON: the text is exactly the encoder's output.
    EXPECT_EQ(QString::fromLatin1(QByteArray::fromStdString(env.dump()).toBase64()), first);
    EXPECT_TRUE(RatchetSession::prekeyHasPq(first));
    EXPECT_EQ(RatchetSession::sdevOf(first), QStringLiteral("dev-a"));
    EXPECT_EQ(RatchetSession::prekeyEk(first), QString::fromStdString(env["ek"]));

    auto [plaintext, b] = await(RatchetSession::respond(*bob, first));
    EXPECT_EQ(plaintext, "hello");
    EXPECT_TRUE(b.postQuantum());
    EXPECT_EQ(b.originEk(), QString::fromStdString(env["ek"]));
    // This envelope is never given to b. The next line therefore also checks that b can decrypt
    // "third" with "second" still outstanding.
    EXPECT_EQ(RatchetSession::typeOf(await(a.encrypt("second"))), QStringLiteral("msg"));
    EXPECT_EQ(await(b.decrypt(await(a.encrypt("third")))), "third");
    converse(a, b);
}

TEST_F(Session, mlkem768_prekey_mixes_but_keeps_classic_ratchets)
{
    RatchetSession a = aliceToBob(bobsPq(1));
    EXPECT_FALSE(a.postQuantum());
    const QString first = await(a.encrypt("hi"));
    const Json env = envelopeJson(first);
    // An ML-KEM-768 ciphertext has 1088 bytes. It is mixed into the start of the session only: the
    // header has no "pqk", and postQuantum() stays false on both sides.
    EXPECT_EQ(test::unb64(env["pqct"]).size(), 1088);
    EXPECT_FALSE(env["msg"]["h"].contains("pqk"));
    auto [plaintext, b] = await(RatchetSession::respond(*bob, first));
    EXPECT_EQ(plaintext, "hi");
    EXPECT_FALSE(b.postQuantum());
    converse(a, b);
}

TEST_F(Session, mismatched_peer_key_length_starts_classic_without_error)
{
    auto pq = bobsPq(2);
    pq->kem = &MlKemNativeKem::mlKem768(); // a 1568-byte key is no ML-KEM-768 key
    RatchetSession a = aliceToBob(pq);
    const QString first = await(a.encrypt("x"));
    // The mismatch removes the KEM part as a whole. The envelope has no "pqct", so bob takes the
    // classic path as well and both sides still agree.
    EXPECT_FALSE(RatchetSession::prekeyHasPq(first));
    EXPECT_FALSE(a.postQuantum());
    auto [plaintext, b] = await(RatchetSession::respond(*bob, first));
    EXPECT_EQ(plaintext, "x");
    converse(a, b);
}

TEST_F(Session, one_time_and_device_prekeys_are_used_exactly_when_named)
{
    // The seed is set before the rows because the last one asks bob for his device signed prekey.
    bob->setDeviceSeed(randomSecret<32>());
    struct Row {
        const char* name;
        RatchetSession::InitiateOptions options;
        Json otk;
        bool dspk;
    };
    // The options are the device flag, the one-time id and the one-time key. An envelope names a
    // one-time prekey by its id alone, so a key without an id could not be found again by bob. It
    // is dropped, and "otk" is null.
    const Row rows[] = {
        { "one-time prekey", { false, 7, bob->oneTimePreKeyPair(7).publicKey() }, 7, false },
        { "key without its id is dropped", { false, std::nullopt, bob->oneTimePreKeyPair(7).publicKey() }, nullptr,
            false },
        { "device signed prekey", { true, std::nullopt, std::nullopt }, nullptr, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RatchetSession a = aliceToBob(std::nullopt, row.options);
        const QString first = await(a.encrypt("otk"));
        const Json env = envelopeJson(first);
        EXPECT_EQ(env["otk"], row.otk);
        EXPECT_EQ(env.contains("dspk"), row.dspk);
        EXPECT_FALSE(env.contains("pqct"));
        auto [plaintext, b] = await(RatchetSession::respond(*bob, first));
        EXPECT_EQ(plaintext, "otk");
        converse(a, b);
    }
}

TEST_F(Session, stored_sessions_keep_pending_prekey_and_origin_and_continue)
{
    RatchetSession a0 = aliceToBob(bobsPq(2));
    // The session is stored before its first encrypt(), so the pending prekey part has to survive
    // the round trip. a0 is not used for messages afterwards, as it and a hold the same state.
    RatchetSession a = RatchetSession::fromJson(a0.toJson());
    EXPECT_TRUE(a.hasPendingPrekey());
    EXPECT_EQ(a.toJson().dump(), a0.toJson().dump());
    const QString first = await(a.encrypt("stored"));
    EXPECT_EQ(RatchetSession::typeOf(first), QStringLiteral("pkm"));
    auto responded = await(RatchetSession::respond(*bob, first));
    RatchetSession b = RatchetSession::fromJson(responded.session.toJson());
    EXPECT_EQ(b.originEk(), responded.session.originEk());
    EXPECT_TRUE(b.postQuantum());
    EXPECT_EQ(keysOf(b.toJson()), (std::vector<std::string> { "ratchet", "pending", "origin_ek" }));
    converse(a, b);
    // Storing is repeated in the middle of a conversation, when the ratchets have already moved.
    // Only the restored copies go on from here.
    RatchetSession a2 = RatchetSession::fromJson(a.toJson());
    RatchetSession b2 = RatchetSession::fromJson(b.toJson());
    converse(a2, b2);
}

TEST_F(Session, stored_session_with_a_swapped_ratchet_public_key_is_refused)
{
    Json stored = aliceToBob(std::nullopt).toJson();
    // The replacement is a well-formed public key, so nothing but a comparison with the stored
    // private key can reveal it.
    stored["ratchet"]["dhs_pub"] = test::b64(toByteArray(ByteView(bob->signedPreKeyPub()))).toStdString();
    EXPECT_EQ(failureOf([&] { RatchetSession::fromJson(stored); }), "stored ratchet key pair does not match");
}

TEST_F(Session, respond_refuses_malformed_prekey_envelopes)
{
    RatchetSession a = aliceToBob(bobsPq(2));
    const QString first = await(a.encrypt("m"));
    const Json good = envelopeJson(first);
    // The first encrypt() above has cleared the pending part, so this one is a "msg" envelope and
    // serves as the first row.
    const QString normal = await(a.encrypt("n"));

    struct Row {
        const char* name;
        QString envelope;
        std::string failure; // empty: any failure
    };
    // Works on a copy of the good envelope, so a row carries its own change and none from the
    // other rows.
    auto changed = [&](auto fn) {
        Json j = good;
        fn(j);
        return envelopeText(j);
    };
    // The messages tell the stages apart: a wrong or absent type, a "pqct" of the wrong length,
    // fields that cannot be read, and a bad ratchet header. The last two rows are well formed and
    // fail only in the cryptography, so their exact text is left open.
    const Row rows[] = {
        { "a msg envelope", normal, "not a prekey message" },
        { "no type", changed([](Json& j) { j.erase("t"); }), "not a prekey message" },
        { "1000-byte pqct", changed([](Json& j) { j["pqct"] = test::b64(QByteArray(1000, 1)).toStdString(); }),
            "pq_ct_size: 1000" },
        { "not base64", QStringLiteral("%%%"), "session envelope is malformed" },
        { "base64 of no JSON", test::b64("{nope"), "session envelope is malformed" },
        { "a JSON array", test::b64("[1]"), "session envelope is malformed" },
        { "missing ik", changed([](Json& j) { j.erase("ik"); }), "session envelope is malformed" },
        { "short ek", changed([](Json& j) { j["ek"] = test::b64(QByteArray(31, 2)).toStdString(); }),
            "session envelope is malformed" },
        { "otk is text", changed([](Json& j) { j["otk"] = "1"; }), "session envelope is malformed" },
        { "no msg", changed([](Json& j) { j.erase("msg"); }), "session envelope is malformed" },
        { "header without n", changed([](Json& j) { j["msg"]["h"].erase("n"); }), "ratchet header is malformed" },
        { "altered ciphertext", changed([](Json& j) { j["msg"]["ct"] = test::b64("zzzzz").toStdString(); }), "" },
        { "another ephemeral key", changed([](Json& j) {
             j["ek"] = test::b64(toByteArray(ByteView(X25519KeyPair::generate().publicKey()))).toStdString();
         }),
            "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string failure = failureOf([&] { await(RatchetSession::respond(*bob, row.envelope)); });
        EXPECT_FALSE(failure.empty());
        if (!row.failure.empty()) {
            EXPECT_EQ(failure, row.failure);
        }
    }
    // The untouched envelope still opens after all the refusals, so none of them spoiled bob's
    // keys for it.
    EXPECT_EQ(await(RatchetSession::respond(*bob, first)).plaintext, "m");
}

TEST_F(Session, failed_decrypt_of_a_malformed_envelope_leaves_the_session_unchanged)
{
    RatchetSession a = aliceToBob(bobsPq(2));
    auto [first, b] = await(RatchetSession::respond(*bob, await(a.encrypt("0"))));
    const QString good = await(a.encrypt("1"));
    const Json env = envelopeJson(good);
    auto changed = [&](auto fn) {
        Json j = env;
        fn(j);
        return envelopeText(j);
    };
    // The rows go from text that is no base64, through JSON of the wrong shape, to fields that
    // decode but have wrong contents. The last one is a ratchet key of 1183 bytes, one short of
    // 1184.
    const QString rows[] = {
        QStringLiteral("not base64!"),
        test::b64("\xff\xfe"),
        test::b64("\"text\""),
        changed([](Json& j) { j.erase("msg"); }),
        changed([](Json& j) { j["msg"] = "x"; }),
        changed([](Json& j) { j["msg"]["h"]["dh"] = 1; }),
        changed([](Json& j) { j["msg"]["mac"] = test::b64(QByteArray(16, 0)).toStdString(); }),
        changed([](Json& j) { j["msg"]["h"]["pqk"] = test::b64(QByteArray(1183, 0)).toStdString(); }),
    };
    const std::string before = b.toJson().dump();
    for (const QString& row : rows) {
        SCOPED_TRACE(row.toStdString());
        EXPECT_THROW(await(b.decrypt(row)), CryptoError);
        // The stored form stands for the whole state. Comparing after each row shows which input
        // moved the ratchet.
        EXPECT_EQ(b.toJson().dump(), before);
    }
    // The genuine message is the very one the rows were made from, so this would fail if a refused
    // copy had used up its message key.
    EXPECT_EQ(await(b.decrypt(good)), "1");
}

TEST(SessionPeek, peeks_read_envelopes_and_only_has_pq_never_fails)
{
    const QString notBase64 = QStringLiteral("*not base64*");
    // prekeyHasPq() answers false for unreadable text, while typeOf() and sdevOf() throw. A
    // readable envelope that merely lacks the field gives an empty optional.
    EXPECT_FALSE(RatchetSession::prekeyHasPq(notBase64));
    EXPECT_THROW(RatchetSession::typeOf(notBase64), CryptoFormatError);
    EXPECT_THROW(RatchetSession::sdevOf(notBase64), CryptoFormatError);
    const QString msg = envelopeText(Json { { "t", "msg" }, { "msg", Json::object() } });
    EXPECT_EQ(RatchetSession::sdevOf(msg), std::nullopt);
    EXPECT_EQ(RatchetSession::prekeyIk(msg), std::nullopt);
    // A "pqct" that is present but null counts as no KEM ciphertext.
    EXPECT_FALSE(RatchetSession::prekeyHasPq(envelopeText(Json { { "t", "pkm" }, { "pqct", nullptr } })));
    EXPECT_THROW(RatchetSession::typeOf(envelopeText(Json { { "t", 1 } })), CryptoFormatError);
}

} // namespace
} // namespace velkani
