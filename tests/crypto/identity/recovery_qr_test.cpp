// Recovery codes: interchange with an independent Python implementation,
// the checks that refuse a code before any key derivation, and the
// normalisation of phrase and code key.

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/recovery_qr.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "tests/crypto/oracle.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

const QString kPhrase
    = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kCodeKey = QStringLiteral("river candle orbit maple tunnel frost lemon");

// A code with the given header values and a correct CRC, for the checks
// that run before Argon2id.
QString craftedCode(std::uint32_t memory, std::uint8_t passes, std::uint8_t lanes, int bodySize = 60 + 10)
{
    // The header takes 12 bytes: these six, the memory cost with its high byte first, then passes
    // and lanes. A memory of 19456 is written as 00 00 4c 00.
    QByteArray raw("VLKQ\x01\x01", 6);
    for (int shift = 24; shift >= 0; shift -= 8)
        raw.append(char((memory >> shift) & 0xFF));
    raw.append(char(passes));
    raw.append(char(lanes));
    // Filler brings the code to four bytes short of bodySize, and the checksum fills those. At the
    // default of 70 that is 12 header, 54 filler and 4 checksum bytes.
    raw.append(QByteArray(bodySize - 4 - raw.size(), '\x11'));
    // The checksum covers everything before it, so a crafted code can only be refused for its
    // header values or its size.
    const std::uint32_t crc = RecoveryQr::crc32(bytesOf(raw));
    for (int shift = 24; shift >= 0; shift -= 8)
        raw.append(char((crc >> shift) & 0xFF));
    return QStringLiteral("VLKQ1.") + base64Url(bytesOf(raw), Padding::Omit);
}

class RecoveryQrTest : public ::testing::Test {
protected:
    // One code is sealed before the first test of the suite and shared by all of them. Tests must
    // change copies, not s_code itself.
    static void SetUpTestSuite() { s_code = test::await(RecoveryQr::seal(kPhrase, kCodeKey)); }
    static inline QString s_code;
};

TEST_F(RecoveryQrTest, codes_interchange_with_the_python_implementation)
{
    // Both directions are covered: the script is given a code sealed here, and the one it returns
    // is opened below.
    const auto run = test::runOracle("identity/oracle/recovery_qr_oracle.py",
        Json { { "code", s_code }, { "code_key", kCodeKey }, { "phrase", kPhrase } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString pythonCode = qstr(run.output.at("code").get<std::string>());
    EXPECT_EQ(test::await(RecoveryQr::open(pythonCode, kCodeKey)), kPhrase);
}

TEST_F(RecoveryQrTest, opens_with_blanks_padding_and_a_loosely_typed_code_key)
{
    EXPECT_EQ(test::await(RecoveryQr::open(s_code, kCodeKey)), kPhrase);
    QString padded = s_code;
    // The six characters of "VLKQ1." aren't base64 and don't count towards the padding. A payload
    // of 62 characters gets two '=' to reach 64.
    while ((padded.size() - 6) % 4 != 0)
        padded.append(QLatin1Char('='));
    EXPECT_EQ(test::await(RecoveryQr::open(QStringLiteral("  ") + padded + QStringLiteral("\n"), kCodeKey)), kPhrase);
    // Case, punctuation, hyphens and doubled blanks in the code key don't matter, but a different
    // word does: "melon" for "lemon" gives no phrase and no exception.
    EXPECT_EQ(test::await(RecoveryQr::open(s_code, QStringLiteral("River, CANDLE  orbit maple-tunnel frost lemon."))),
        kPhrase);
    EXPECT_EQ(test::await(RecoveryQr::open(s_code, QStringLiteral("river candle orbit maple tunnel frost melon"))),
        std::nullopt);
}

TEST_F(RecoveryQrTest, phrase_is_sealed_in_normal_form_and_non_phrases_give_none)
{
    const QString messy = QStringLiteral(
        "  ABANDON abandon\tabandon abandon abandon abandon abandon abandon abandon abandon abandon  About ");
    const QString code = test::await(RecoveryQr::seal(messy, kCodeKey));
    EXPECT_EQ(test::await(RecoveryQr::open(code, kCodeKey)), kPhrase);
    // Sealing takes any text. It is opening that finds, even with the right key, that the content
    // is no phrase.
    const QString notPhrase = test::await(RecoveryQr::seal(QStringLiteral("hello world"), kCodeKey));
    EXPECT_EQ(test::await(RecoveryQr::open(notPhrase, kCodeKey)), std::nullopt);
}

TEST_F(RecoveryQrTest, damaged_code_is_refused_before_key_derivation)
{
    // The intact code must parse first; otherwise the refusals in the loop would prove nothing.
    ASSERT_TRUE(RecoveryQr::parse(s_code));
    const QByteArray raw = *fromBase64Url(QStringView(s_code).mid(6));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray changed = raw;
        // One flipped bit is tried in every byte, the checksum's own four included.
        changed[i] = char(changed[i] ^ 0x01);
        EXPECT_FALSE(RecoveryQr::parse(QStringLiteral("VLKQ1.") + base64Url(bytesOf(changed), Padding::Omit)))
            << "byte " << i;
    }
    // Both codes have a correct checksum and allowed costs, so only the minimum length of 60 bytes
    // separates them.
    EXPECT_FALSE(RecoveryQr::parse(craftedCode(19456, 2, 1, 59)));
    EXPECT_TRUE(RecoveryQr::parse(craftedCode(19456, 2, 1, 60)));
    EXPECT_FALSE(RecoveryQr::parse(s_code.mid(1)));
}

TEST(RecoveryQrHeader, argon2_bounds_are_enforced_from_the_header)
{
    struct Row {
        std::uint32_t memory;
        std::uint8_t passes;
        std::uint8_t lanes;
        bool accepted;
    };
    // The first six rows each break one bound and keep the other two values valid. The last two
    // sit on the edges: memory 1 to 262144 KiB, passes 1 to 16, lanes 1 to 8.
    const Row rows[] = {
        { 0, 2, 1, false },
        { 262145, 2, 1, false },
        { 19456, 0, 1, false },
        { 19456, 17, 1, false },
        { 19456, 2, 0, false },
        { 19456, 2, 9, false },
        { 262144, 16, 8, true },
        { 1, 1, 1, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.memory << "/" << int(row.passes) << "/" << int(row.lanes));
        const auto parsed = RecoveryQr::parse(craftedCode(row.memory, row.passes, row.lanes));
        EXPECT_EQ(bool(parsed), row.accepted);
    }
    // In bounds but refused by Argon2id itself (under 8 KiB per lane): none,
    // not an exception.
    EXPECT_EQ(test::await(RecoveryQr::open(craftedCode(1, 1, 1), kCodeKey)), std::nullopt);
}

TEST(RecoveryQrText, check_code_alphabet_crc_and_code_key)
{
    EXPECT_EQ(RecoveryQr::crc32(bytesOf(QByteArray("123456789"))), 0xCBF43926u);
    // These are 31 characters, without 0, 1, I, L and O, which are easily confused when read aloud
    // or copied.
    const QString alphabet = QStringLiteral("23456789ABCDEFGHJKMNPQRSTUVWXYZ");
    // The check code is defined for any text, whether or not it parses as a recovery code, and
    // ignores outer blanks.
    for (const QString& text :
        { QStringLiteral("VLKQ1.abc"), QStringLiteral("x"), QString(), craftedCode(19456, 2, 1) }) {
        const QString fp = RecoveryQr::fingerprint(text);
        ASSERT_EQ(fp.size(), 4);
        for (QChar c : fp)
            EXPECT_TRUE(alphabet.contains(c)) << fp.toStdString();
        EXPECT_EQ(RecoveryQr::fingerprint(QStringLiteral(" ") + text + QStringLiteral("\n")), fp);
    }
    // FNV-1a of the empty text is the offset basis 2166136261; its base-31
    // digits, least significant first, index the alphabet.
    std::uint64_t h = 2166136261u;
    // The remainders are 8, 30, 2 and 16, so the expected text is "AZ4J".
    QString expected;
    for (int i = 0; i < 4; ++i, h /= 31)
        expected.append(alphabet.at(qsizetype(h % 31)));
    EXPECT_EQ(RecoveryQr::fingerprint(QString()), expected);

    const QStringList key = RecoveryQr::generatePassphrase();
    ASSERT_EQ(key.size(), 7);
    for (const auto& w : key)
        EXPECT_TRUE(Bip39Words::isWord(w));
    // Only the prefix counts here, after leading blanks: "xyz" is far too short to parse as a
    // code.
    EXPECT_TRUE(RecoveryQr::looksLikeRecovery(QStringLiteral("  VLKQ1.xyz")));
    EXPECT_FALSE(RecoveryQr::looksLikeRecovery(QStringLiteral("VLKS1.xyz")));
}

} // namespace
} // namespace velkani
