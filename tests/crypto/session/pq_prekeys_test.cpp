// The post-quantum prekey payload and the checks of a peer's prekey, and
// the device signed-prekey verdicts.

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/pq_prekeys.h"
#include "tests/crypto/session/real_pq_library.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;
using test::b64;

// Prekey checks are driven here through tables of altered input. check() passes a peer's keys and
// prekey to PqPrekey::peerEk and gathers the accepted peer, if there is one, with the report codes
// sent on the way, so a row can assert both. The first test publishes a real payload, confirms
// that it is accepted, and then changes parts of it. The second test does the same for signed
// device prekeys, where DeviceSpkPolicy::judge answers with a verdict and not with a report.
struct Checked {
    std::optional<PeerPq> peer;
    std::vector<std::string> reports;
};

// The callback writes into out by reference, so the call has to be awaited before out is returned.
// Reports keep the order in which they arrive.
Checked check(std::optional<QByteArray> dsaKey, std::optional<QByteArray> edKey, std::optional<Json> prekey)
{
    Checked out;
    out.peer = await(
        PqPrekey::peerEk([&](const QString& action, const Json&) { out.reports.push_back(action.toStdString()); },
            std::move(dsaKey), std::move(edKey), std::move(prekey)));
    return out;
}

TEST(PqPrekeys, published_prekey_is_accepted_and_altered_ones_are_refused_with_their_codes)
{
    ASSERT_TRUE(test::kRealPq);
    // The self-test has to pass first: when it fails, publishPayload() and keyPair() give nothing
    // and the rest could not run.
    ASSERT_TRUE(await(PqKat::run()).passed);
    const VelkaniIdentity peer = VelkaniIdentity::generate();
    const auto payload = await(PqPrekey::publishPayload(peer));
    ASSERT_TRUE(payload.has_value());
    std::vector<std::string> keys;
    for (auto it = payload->begin(); it != payload->end(); ++it)
        keys.push_back(it.key());
    // The comparison covers the order of the keys as well as the set, so adding or moving a field
    // in the payload fails here.
    EXPECT_EQ(keys, (std::vector<std::string> { "key_id", "alg", "public_key", "signature", "pq_signature" }));
    EXPECT_EQ((*payload)["alg"], "ml-kem-1024");

    const QByteArray ed = toByteArray(ByteView(peer.signingKey()));
    const QByteArray dsa = await(PqAuth::keyPair(peer))->publicKey();
    const Checked ok = check(dsa, ed, *payload);
    ASSERT_TRUE(ok.peer.has_value());
    EXPECT_EQ(ok.peer->kem, &MlKemNativeKem::mlKem1024());
    EXPECT_EQ(ok.peer->ek, test::unb64((*payload)["public_key"]));

    // A 768 key signed by a key of our own, without "key_id".
    const Ed25519KeyPair signer = Ed25519KeyPair::fromSeed(randomSecret<32>());
    const QByteArray ek768 = await(PqPrekey::keyPair(peer, 1))->publicKey();
    // The signature covers the key id together with the key, but the returned object leaves
    // "key_id" out. A caller can therefore add an id that agrees with the signature or one that
    // does not.
    auto signedFor = [&](int id, const QByteArray& ek) {
        const Signature64 sig = signer.sign(bytesOf(PqPrekey::signedMessage(id, ek)));
        return Json { { "public_key", b64(ek).toStdString() },
            { "signature", b64(toByteArray(ByteView(sig))).toStdString() } };
    };
    const QByteArray signerKey = toByteArray(ByteView(signer.publicKey()));
    // A prekey without "key_id" counts as id 1: the signature was made over id 1 and is accepted,
    // and the result is paired with ML-KEM-768.
    const Checked noId = check(std::nullopt, signerKey, signedFor(1, ek768));
    ASSERT_TRUE(noId.peer.has_value());
    EXPECT_EQ(noId.peer->kem, &MlKemNativeKem::mlKem768());

    Json noPqSig = *payload;
    noPqSig.erase("pq_signature");
    // The signature is valid for id 2, so the key's length is the one thing wrong here. Id 2 goes
    // with ML-KEM-1024, whose keys have 1568 bytes and not 1184.
    Json id2With768 = signedFor(2, ek768);
    id2With768["key_id"] = 2;
    // Here the length suits id 2, but the signature was made over id 1. The row therefore gets
    // past the size check and fails at the signature.
    Json otherIdSig = signedFor(1, ok.peer->ek);
    otherIdSig["key_id"] = 2;
    Json badPqSig = *payload;
    // The field is present and decodes, so the outcome is pq_sig_pq_bad and not pq_sig_pq_missing.
    badPqSig["pq_signature"] = b64(QByteArray(3309, 1)).toStdString();
    Json notBase64 = *payload;
    notBase64["public_key"] = "%%";

    struct Row {
        const char* name;
        std::optional<QByteArray> dsa;
        std::optional<QByteArray> ed;
        Json prekey;
        std::vector<std::string> reports;
        bool accepted;
    };
    // The first two rows use the same prekey and differ in whether the peer's ML-DSA key is known.
    // Once it is known, a missing pq_signature is a refusal and the valid Ed25519 signature no
    // longer suffices.
    const Row rows[] = {
        { "without a known ML-DSA key the Ed25519 signature suffices", std::nullopt, ed, noPqSig, {}, true },
        { "known ML-DSA key and no pq_signature", dsa, ed, noPqSig, { "pq_sig_pq_missing" }, false },
        { "wrong pq_signature", dsa, ed, badPqSig, { "pq_sig_pq_bad" }, false },
        { "key id 2 with a 1184-byte key", std::nullopt, signerKey, id2With768, { "pq_ek_size" }, false },
        { "signature over another key id", std::nullopt, signerKey, otherIdSig, { "pq_sig_bad" }, false },
        { "no signing key", dsa, std::nullopt, *payload, { "pq_unverifiable" }, false },
        { "31-byte signing key", dsa, ed.left(31), *payload, { "pq_unverifiable" }, false },
        { "malformed public key", dsa, ed, notBase64, { "pq_prekey_bad" }, false },
        { "no prekey object: silent", dsa, ed, nullptr, {}, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Checked c = check(row.dsa, row.ed, row.prekey);
        EXPECT_EQ(c.peer.has_value(), row.accepted);
        // The whole list is compared, so a refusal must send exactly its one code and an accepted
        // or absent prekey must send none.
        EXPECT_EQ(c.reports, row.reports);
    }
}

TEST(DeviceSpkPolicy, verdicts_follow_signature_key_and_memory)
{
    const Ed25519KeyPair account = Ed25519KeyPair::fromSeed(randomSecret<32>());
    const QString spk = b64(randomBytes(32));
    const QString dev = QStringLiteral("devAAAAAAAAA");
    // The signature is over the base64 text of the prekey inside the message, not over its 32 raw
    // bytes.
    const QString sig = b64(toByteArray(ByteView(account.sign(bytesOf(DeviceSpk::message(dev, spk))))));
    const QString key = b64(toByteArray(ByteView(account.publicKey())));
    EXPECT_EQ(DeviceSpk::message(dev, spk),
        (QStringLiteral("velkani.device-spk.v1|") + dev + QLatin1Char('|') + spk).toUtf8());

    struct Row {
        const char* name;
        bool mustBeSigned;
        std::optional<QString> sig;
        std::optional<QString> key;
        QString dev;
        DeviceSpkVerdict verdict;
    };
    // Legacy appears in one case: the signing key is unknown and no signed prekey was demanded.
    // With a known key, a missing or empty signature is refused even when mustBeSigned is false,
    // so removing the signature cannot turn a signed prekey into a legacy one. The row for another
    // device fails because the device id is part of the signed message.
    const Row rows[] = {
        { "valid signature", true, sig, key, dev, DeviceSpkVerdict::Signed },
        { "unknown signing key, never seen signed", false, sig, std::nullopt, dev, DeviceSpkVerdict::Legacy },
        { "unknown signing key, seen signed before", true, sig, QString(), dev, DeviceSpkVerdict::Refused },
        { "stripped signature", false, std::nullopt, key, dev, DeviceSpkVerdict::Refused },
        { "empty signature", false, QString(), key, dev, DeviceSpkVerdict::Refused },
        { "signature for another device", false, sig, key, QStringLiteral("devBBBBBBBBB"), DeviceSpkVerdict::Refused },
        { "31-byte key", false, sig, b64(QByteArray(31, 1)), dev, DeviceSpkVerdict::Refused },
        { "63-byte signature", false, b64(fromBase64(sig)->left(63)), key, dev, DeviceSpkVerdict::Refused },
        { "not base64", false, QStringLiteral("%%"), key, dev, DeviceSpkVerdict::Refused },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(await(DeviceSpkPolicy::judge(row.dev, row.mustBeSigned, row.sig, row.key, spk)), row.verdict);
    }
}

} // namespace
} // namespace velkani
