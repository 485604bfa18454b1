// Device-link and passkey seals against python3-cryptography.
#include "app/crypto/media/device_seals.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/random.h"
#include "tests/media/python_oracle.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velkani::test {
namespace {

// Checks link blobs and passkey values against a Python implementation. For links, Python plays
// the sealing device: it gets the public half of a new key pair and a request id, and its blob is
// opened here with the seed. For passkeys, both sides derive the same values from the same random
// input and the results are compared. Binary values cross between the two as base64, which fromB64
// undoes.
QByteArray fromB64(const Json& v)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(v.get<std::string>()));
}

TEST(LinkSealTest, a_blob_sealed_by_python_opens_only_for_its_request_id)
{
    const LinkKeyPair pair = LinkSeal::newKeyPair();
    // The public key can be computed again from the seed, so the seed alone is enough to keep.
    EXPECT_EQ(LinkSeal::publicOf(pair.seedB64), pair.pubB64);
    const QByteArray plain = QByteArrayLiteral("{\"account\":\"x\"}");
    // The script takes a list of jobs and answers with a list, so the single job's result is
    // element 0.
    const Json out = runMediaOracle("media_oracle.py",
        Json::array({ { { "op", "link_seal" }, { "to", pair.pubB64.toStdString() }, { "request", "req-7Qd" },
            { "plain", plain.toBase64().toStdString() } } }));
    ASSERT_TRUE(out.is_array());
    const QByteArray blob = fromB64(out[0]["blob"]);
    EXPECT_EQ(LinkSeal::open(blob, pair.seedB64, QStringLiteral("req-7Qd")), plain);
    // The ids differ in their last letter only. A wrong id and a wrong seed end in the same error
    // type, so a caller cannot tell them apart by it.
    EXPECT_THROW(LinkSeal::open(blob, pair.seedB64, QStringLiteral("req-7Qe")), CryptoAuthError);
    EXPECT_THROW(LinkSeal::open(blob, LinkSeal::newKeyPair().seedB64, QStringLiteral("req-7Qd")), CryptoAuthError);
}

TEST(LinkSealTest, short_blobs_fail_with_their_own_texts)
{
    const LinkKeyPair pair = LinkSeal::newKeyPair();
    // Size 32 is a public key with nothing behind it. Sizes 33 and 59 leave 1 and 27 bytes for the
    // box, still too few, and fail with the other text.
    const struct {
        qsizetype size;
        const char* text;
    } rows[] = { { 32, "link blob too short" }, { 33, "blob too short" }, { 59, "blob too short" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        // A real public key up front, so only the length decides.
        QByteArray blob = QByteArray::fromBase64(LinkSeal::newKeyPair().pubB64.toLatin1());
        // Fills up to the row's total size: 59 - 32 = 27 bytes, and none for the first row.
        blob.append(QByteArray(row.size - 32, 'x'));
        try {
            LinkSeal::open(blob, pair.seedB64, QStringLiteral("r"));
            ADD_FAILURE() << "opened";
        } catch (const CryptoError& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
}

TEST(PasskeySealTest, values_match_python_and_use_url_safe_text)
{
    const QByteArray prf = randomBytes(32);
    const QByteArray credential = randomBytes(20);
    const Json out = runMediaOracle("media_oracle.py",
        Json::array({ { { "op", "passkey" }, { "prf", prf.toBase64().toStdString() },
            { "credential", credential.toBase64().toStdString() }, { "salt_text", "velkani-passkey-1" } } }));
    ASSERT_TRUE(out.is_array());
    // The salt takes no input from the passkey; it has to match what Python derives from the fixed
    // label sent above.
    EXPECT_EQ(toByteArray(PasskeySeal::salt()), fromB64(out[0]["salt"]));
    EXPECT_EQ(PasskeySeal::pinRecovery(bytesOf(prf)), qstr(out[0]["pin"].get<std::string>()));
    const QString owner = PasskeySeal::ownerTag(bytesOf(prf));
    const QString blob = PasskeySeal::blobKey(bytesOf(credential));
    EXPECT_EQ(owner, qstr(out[0]["owner"].get<std::string>()));
    EXPECT_EQ(blob, qstr(out[0]["blob"].get<std::string>()));
    // 32 bytes are 256 bits, which need 43 base64 characters of 6 bits; the pattern leaves no room
    // for "=" padding.
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    EXPECT_TRUE(urlSafe.match(owner).hasMatch());
    EXPECT_TRUE(urlSafe.match(blob).hasMatch());
}

} // namespace
} // namespace velkani::test
