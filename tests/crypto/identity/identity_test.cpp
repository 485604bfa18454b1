// The recovery phrase, the identity's labelled derivations and the
// registration bundle; the derivations are checked against an independent
// Python computation from the label table.

#include "app/crypto/identity/bip39.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "tests/crypto/oracle.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

// This phrase stands for 16 zero bytes. Twelve words of 11 bits make 132 bits, 128 of entropy and
// 4 of checksum. The last word holds 7 zero bits and the checksum 3, which gives index 3, "about".
const QString kAbout
    = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

// The result has times + 1 words, since the last one is added after the repeats: 11 and "about"
// make a 12-word phrase, 10 and "about" only 11.
QString repeat(const char* word, int times, const char* last)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words.append(QString::fromLatin1(word));
    words.append(QString::fromLatin1(last));
    return words.join(QLatin1Char(' '));
}

QString hexOf(const auto& secret)
{
    return hexLower(secret.bytes());
}

TEST(Bip39, standard_vector_gives_the_published_seed)
{
    // The seed is derived from the phrase's text, while the two entropy conversions below go
    // through the word list, so both paths are pinned separately.
    const auto seed = bip39::seedOf(kAbout);
    EXPECT_EQ(hexLower(seed.bytes()),
        QStringLiteral("5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
                       "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4"));
    EXPECT_EQ(bip39::mnemonicFromEntropy(bytesOf(QByteArray(16, '\0'))), kAbout);
    EXPECT_EQ(bip39::entropyFromMnemonic(kAbout), QByteArray(16, '\0'));
}

TEST(Bip39, phrase_check_follows_case_blanks_and_checksum)
{
    struct Row {
        const char* name;
        QString text;
        bool valid;
    };
    // Blanks around the phrase are forgiven, but nothing inside it is: a capital or a doubled
    // blank makes it invalid. The bad checksum row has twelve listed words, yet ends in checksum
    // bits 0 where the zero entropy needs 3. Eleven words give 121 bits, which is no permitted
    // length.
    const Row rows[] = {
        { "standard 12 words", kAbout, true },
        { "surrounding blanks are trimmed", QStringLiteral("  \n") + kAbout + QStringLiteral(" \t"), true },
        { "valid 24 words", repeat("abandon", 23, "art"), true },
        { "capital letter", QStringLiteral("Abandon") + kAbout.mid(7), false },
        { "two blanks between words",
            QString(kAbout).replace(QStringLiteral("abandon about"), QStringLiteral("abandon  about")), false },
        { "bad checksum", repeat("abandon", 11, "abandon"), false },
        { "11 words", repeat("abandon", 10, "about"), false },
        { "word not in the list", repeat("abandon", 11, "abcde"), false },
        { "empty", QString(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VelkaniIdentity::isValidMnemonic(row.text), row.valid);
    }
    const QString fresh = VelkaniIdentity::generate().mnemonic();
    EXPECT_EQ(fresh.split(QLatin1Char(' ')).size(), 12);
    EXPECT_TRUE(VelkaniIdentity::isValidMnemonic(fresh));
}

TEST(Bip39, word_list_and_suggestions_for_phrase_entry)
{
    const auto& all = Bip39Words::all();
    // 2048 is 2 to the power of 11: a word's place in the list is its 11-bit value, so neither the
    // size nor the order may change.
    ASSERT_EQ(all.size(), 2048);
    EXPECT_EQ(all.front(), QStringLiteral("abandon"));
    EXPECT_EQ(all.back(), QStringLiteral("zoo"));
    // Word entry is more lenient than the phrase check: empty text passes, and case and outer
    // blanks are ignored. A phrase with the same capital would be refused.
    EXPECT_TRUE(Bip39Words::isWord(QString()));
    EXPECT_TRUE(Bip39Words::isWord(QStringLiteral(" Zoo ")));
    EXPECT_FALSE(Bip39Words::isWord(QStringLiteral("zooo")));

    // Suggestions start at two letters and stop at six, in list order, so "ab" ends with "absent"
    // although "absorb" also matches. A finished word with nothing longer to offer gives none.
    EXPECT_TRUE(Bip39Words::suggest(QStringLiteral("a")).isEmpty());
    EXPECT_EQ(Bip39Words::suggest(QStringLiteral(" AB")),
        (QStringList { QStringLiteral("abandon"), QStringLiteral("ability"), QStringLiteral("able"),
            QStringLiteral("about"), QStringLiteral("above"), QStringLiteral("absent") }));
    EXPECT_TRUE(Bip39Words::suggest(QStringLiteral("zoo")).isEmpty());
    EXPECT_EQ(
        Bip39Words::suggest(QStringLiteral("zo")), (QStringList { QStringLiteral("zone"), QStringLiteral("zoo") }));
    EXPECT_EQ(Bip39Words::suggest(QStringLiteral("abando")), (QStringList { QStringLiteral("abandon") }));
}

TEST(Identity, trimmed_phrase_gives_same_keys_and_letter_case_does_not)
{
    const auto a = VelkaniIdentity::fromMnemonic(kAbout);
    const auto b = VelkaniIdentity::fromMnemonic(QStringLiteral("\t ") + kAbout + QStringLiteral("\n"));
    // fromMnemonic doesn't fold case and doesn't refuse this phrase, though isValidMnemonic would.
    // It derives different keys from it, so a caller that wants the same identity must settle the
    // case first.
    const auto upper = VelkaniIdentity::fromMnemonic(kAbout.toUpper());
    EXPECT_EQ(b.mnemonic(), kAbout);
    EXPECT_EQ(a.identityKey(), b.identityKey());
    EXPECT_EQ(a.signingKey(), b.signingKey());
    EXPECT_NE(a.identityKey(), upper.identityKey());
    EXPECT_EQ(a.words().size(), 12);

    // The seed cache holds one phrase; alternating and forgetting must not
    // hand one phrase's keys to another.
    EXPECT_NE(VelkaniIdentity::deriveDbKey(kAbout), VelkaniIdentity::deriveDbKey(kAbout.toUpper()));
    // Once the seed is forgotten, the key has to be derived from the phrase again and come out the
    // same; the cache may save work but not affect results.
    const QString db = VelkaniIdentity::deriveDbKey(kAbout);
    VelkaniIdentity::forgetSeed();
    EXPECT_EQ(VelkaniIdentity::deriveDbKey(kAbout), db);
}

TEST(Identity, public_fields_have_their_fixed_shapes)
{
    // Each round makes a new random identity, so the shapes are checked on several values instead
    // of one fixed phrase.
    for (int i = 0; i < 8; ++i) {
        const auto id = VelkaniIdentity::generate();
        // 16383 is the largest 14-bit number, and zero is allowed.
        EXPECT_LE(id.registrationId(), 16383);
        EXPECT_GE(id.registrationId(), 0);
        // Sixteen characters are the 8 of "velkani:", 4 more, the ellipsis at index 12 and the
        // last 3.
        EXPECT_EQ(id.fingerprint().size(), 16);
        EXPECT_TRUE(id.fingerprint().startsWith(QStringLiteral("velkani:")));
        EXPECT_EQ(id.fingerprint().at(12), QChar(0x2026));
        EXPECT_EQ(id.identityKeyPair().publicKey(), id.identityKey());
        EXPECT_EQ(id.signingKeyPair().publicKey(), id.signingKey());
    }
}

TEST(Identity, device_signed_prekey_falls_back_to_account_prekey_until_seeded)
{
    auto id = VelkaniIdentity::fromMnemonic(kAbout);
    // With no device seed set, the device prekey is the account's own, so the call gives a usable
    // key at any time. Setting a seed changes the result, and a key read earlier is then out of
    // date.
    EXPECT_EQ(id.deviceSignedPreKeyPub(), id.signedPreKeyPub());
    Secret<32> seed;
    seed.data()[0] = 1;
    id.setDeviceSeed(std::move(seed));
    EXPECT_NE(id.deviceSignedPreKeyPub(), id.signedPreKeyPub());
}

TEST(Identity, lost_code_has_six_groups_and_canonicalises_typing_variants)
{
    const QString code = VelkaniIdentity::deriveLostCode(kAbout);
    // Six groups of four characters and five hyphens make 29; the canonical form drops the hyphens
    // and keeps 24.
    ASSERT_EQ(code.size(), 29);
    const QStringList groups = code.split(QLatin1Char('-'));
    ASSERT_EQ(groups.size(), 6);
    for (const auto& g : groups)
        EXPECT_EQ(g.size(), 4);
    const QString canonical = VelkaniIdentity::lostCanonical(code);
    EXPECT_EQ(canonical.size(), 24);
    // Lower case, blanks for hyphens, and no separators at all must each lead to the same
    // canonical text, because a user types this code by hand.
    for (const QString& typed :
        { code.toLower(), QString(code).replace(QLatin1Char('-'), QLatin1Char(' ')), canonical })
        EXPECT_EQ(VelkaniIdentity::lostCanonical(typed), canonical);
    // The proof depends on neither the case of the code nor that of the account id, so both are
    // normalised before they enter it.
    EXPECT_EQ(VelkaniIdentity::lostProof(code.toLower(), QStringLiteral("ACC")),
        VelkaniIdentity::lostProof(code, QStringLiteral("acc")));
    EXPECT_EQ(VelkaniIdentity::lostVerifier(code).size(), 64);
}

TEST(Identity, backup_v2_refuses_a_share_that_is_not_32_bytes)
{
    // The sizes lie one byte to either side of the required 32. The exception is caught by hand
    // because its message is checked too.
    for (int size : { 31, 33 }) {
        try {
            VelkaniIdentity::deriveBackupKeyV2(kAbout, base64(bytesOf(QByteArray(size, 'x'))));
            ADD_FAILURE() << "share of " << size << " bytes accepted";
        } catch (const CryptoArgumentError& e) {
            EXPECT_STREQ(e.what(), "backup share must be 32 bytes");
        }
    }
    // Text that isn't base64 fails while decoding, before there is a length to check, and so
    // raises the format error instead of the argument error.
    EXPECT_THROW(VelkaniIdentity::deriveBackupKeyV2(kAbout, QStringLiteral("not base64!")), CryptoFormatError);
}

TEST(Identity, echo_tag_of_a_short_key_is_the_placeholder)
{
    // Four bytes are one too few for a tag; the answer is a fixed text, not an exception. Five
    // bytes are enough for a real one.
    EXPECT_EQ(VelkaniIdentity::echoTagFromPub(bytesOf(QByteArray(4, 'x'))), QStringLiteral("????0"));
    // 'x' = 120: 120 mod 26 = 16 -> 'Q'; 120 AND 7 = 0.
    EXPECT_EQ(VelkaniIdentity::echoTagFromPub(bytesOf(QByteArray(5, 'x'))), QStringLiteral("QQQQ0"));
}

TEST(Identity, bundle_carries_post_quantum_parts_only_when_given)
{
    const auto id = VelkaniIdentity::fromMnemonic(kAbout);
    // Without the optional parts their keys are missing altogether, not present with null, so a
    // reader can test for the key itself.
    const Json plain = id.buildRegistrationBundle(std::nullopt, std::nullopt).toJson();
    EXPECT_FALSE(plain.contains("pq_signed_prekey"));
    EXPECT_FALSE(plain.contains("pq_signing_key"));
    EXPECT_FALSE(plain.at("signed_prekey").contains("pq_signature"));
    EXPECT_EQ(plain.at("one_time_prekeys").size(), 50u);

    // The two members of this object end up in different places: the signing key at the top level
    // of the bundle, the signature inside signed_prekey under the name pq_signature.
    const Json auth { { "pq_signing_key", "PK" }, { "spk_pq_signature", "SIG" } };
    const Json prekey { { "id", 1 }, { "key", "abc" } };
    const Json withPq = id.buildRegistrationBundle(auth, prekey).toJson();
    EXPECT_EQ(withPq.at("signed_prekey").at("pq_signature"), "SIG");
    EXPECT_EQ(withPq.at("pq_signed_prekey"), prekey);
    EXPECT_EQ(withPq.at("pq_signing_key"), "PK");
    std::vector<std::string> keys;
    for (const auto& item : withPq.items())
        keys.push_back(item.key());
    // This compares order as well as names. Sorted keys would put one_time_prekeys second, so the
    // Json type has to keep insertion order, with the optional parts at the end.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "identity_key", "signing_key", "registration_id", "signed_prekey",
            "one_time_prekeys", "pq_signed_prekey", "pq_signing_key" }));
}

TEST(Identity, every_labelled_derivation_matches_the_python_oracle)
{
    // The phrase goes with its outer blanks to fromMnemonic, to the static derivations and to the
    // oracle, so all of them have to treat those blanks alike.
    const QString phrase = QStringLiteral(" ") + VelkaniIdentity::generate().mnemonic() + QStringLiteral(" ");
    auto id = VelkaniIdentity::fromMnemonic(phrase);
    Secret<32> deviceSeed;
    // The bytes run from 1 to 31 * 7 + 1 = 218, all different and without overflow, so a swapped
    // or dropped byte would change the result.
    for (std::size_t i = 0; i < 32; ++i)
        deviceSeed.data()[i] = std::uint8_t(i * 7 + 1);
    // The hex copy must be taken before the move below, which hands the seed to the identity.
    const QString deviceSeedHex = hexOf(deviceSeed);
    id.setDeviceSeed(std::move(deviceSeed));
    const QString pin = QStringLiteral("4821");
    const QString accountId = QStringLiteral("Acc-7F3E");
    // The share has exactly 32 bytes, the only length the second backup derivation accepts.
    const QString share = base64(bytesOf(QByteArray(32, '\x5a')));
    const QString echoId = QStringLiteral("echo-42");
    const auto echoKey = id.echoKey();
    const auto ballotKey = id.ballotKey();
    const QString lostCode = VelkaniIdentity::deriveLostCode(phrase);

    // These are the results under test. Public keys travel as base64 and binary secrets as hex;
    // derivations that already return text go as they are. The device prekey is read after the
    // seed was set, so it isn't the account fallback.
    Json app {
        { "identity_key", base64(id.identityKey()) },
        { "signing_key", base64(id.signingKey()) },
        { "registration_id", id.registrationId() },
        { "fingerprint", id.fingerprint() },
        { "signed_prekey", base64(id.signedPreKeyPub()) },
        { "otk_7", base64(id.oneTimePreKeyPair(7).publicKey()) },
        { "pq_prekey_seed_3", hexOf(id.pqPreKeySeed(3)) },
        { "pq_signing_seed", hexOf(id.pqSigningSeed()) },
        { "knock_key", base64(id.knockKeyPair().publicKey()) },
        { "echo_key", hexOf(echoKey) },
        { "ballot_key", hexOf(ballotKey) },
        { "db_key", VelkaniIdentity::deriveDbKey(phrase) },
        { "backup_key", VelkaniIdentity::deriveBackupKey(phrase) },
        { "backup_key_v2", VelkaniIdentity::deriveBackupKeyV2(phrase, share) },
        { "sync_key", hexOf(VelkaniIdentity::deriveSyncKey(phrase)) },
        { "cloud_seed", hexOf(VelkaniIdentity::deriveCloudSeed(phrase)) },
        { "device_spk", base64(id.deviceSignedPreKeyPub()) },
        { "pin_verifier", test::await(VelkaniIdentity::derivePinVerifier(phrase, pin)) },
        { "lost_code", lostCode },
        { "lost_verifier", VelkaniIdentity::lostVerifier(lostCode) },
        { "lost_proof", VelkaniIdentity::lostProof(lostCode, accountId) },
        { "echo_tag", VelkaniIdentity::echoTag(echoKey, QStringLiteral("Night Owls")) },
        { "echo_pseudonym", base64(VelkaniIdentity::echoPseudonymPair(echoKey, echoId).publicKey()) },
        { "ballot_token", VelkaniIdentity::ballotToken(ballotKey, QStringLiteral("msg-991")) },
    };
    // The oracle gets the raw inputs next to the results. The echo name and the ballot text are
    // repeated here as literals and must equal those used above, or the two sides compute from
    // different inputs.
    const Json input {
        { "phrase", phrase },
        { "pin", pin },
        { "account_id", accountId },
        { "backup_share", share },
        { "device_seed", deviceSeedHex },
        { "echo_name", "Night Owls" },
        { "echo_id", echoId },
        { "ballot_text", "msg-991" },
        { "app", app },
        { "bundle", id.buildRegistrationBundle(std::nullopt, std::nullopt).toJson() },
    };
    // The script's exit code is the verdict on all values together; its error output is shown when
    // that isn't zero.
    const auto run = test::runOracle("identity/oracle/identity_oracle.py", input);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

} // namespace
} // namespace velkani
