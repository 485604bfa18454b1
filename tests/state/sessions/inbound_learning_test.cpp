// What peers announce in their envelopes: handles and status texts (kept
// and stored), sealed-sender keys and device capabilities, the preview
// wrapper, denied permissions and franking tags made by an independent
// Python HMAC.

#include "app/crypto/primitives/random.h"
#include "app/data/secure_store.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/sealed_opening.h"
#include "app/state/wire/message_payload_reader.h"
#include "tests/state/inbound_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Used both for the fixture's official account and as the sender in one handle row, so the two are
// sure to match.
const QString kOfficial = u"official-account"_s;

// The argument counts raw bytes, not characters: 32 bytes give 44 characters of base64, and 1568
// bytes give 2092.
QString b64Of(qsizetype bytes)
{
    return QString::fromLatin1(randomBytes(bytes).toBase64());
}

// Runs the inbound fixture with an official account set, and reads the stored peer maps back as
// JSON so that tests can check memory and disk alike.
class InboundLearningTest : public test::InboundTest {
protected:
    void SetUp() override
    {
        // Set before the base set-up runs, so that anything built there from the id already finds
        // it.
        m_officialId = kOfficial;
        InboundTest::SetUp();
    }
    EnvelopeLearning& learning() { return inbound().learning; }
    // A setting that was never written reads as an empty object, so callers can look up a peer
    // without a separate check.
    Json storedMap(std::optional<QString> text) const
    {
        return text ? Json::parse(text->toStdString()) : Json::object();
    }
};

TEST_F(InboundLearningTest, handles_are_cleaned_checked_and_never_taken_from_the_official_account)
{
    // An empty "known" means no handle is held beforehand, and an empty "kept" means none is held
    // afterwards. A null logAction leaves the log unchecked for that row.
    struct Row {
        const char* name;
        QString from;
        std::optional<QString> known;
        std::optional<QString> given;
        bool fromGroup;
        std::optional<QString> kept;
        const char* logCat;
        const char* logAction;
    };
    // Each letter is allowed by itself, so the length is what gets this one refused.
    const QString twentyOne(21, u'a');
    // Every row has its own sender id, so neither a handle kept nor a hint logged for one row can
    // affect the next.
    const Row rows[] = {
        { "two leading colons go", u"p-colons"_s, {}, u" ::Alice_1 "_s, false, u"Alice_1"_s, nullptr, nullptr },
        { "one character", u"p-short"_s, {}, u"A"_s, false, {}, "trust", "handle_hint_bad" },
        { "a dash", u"p-dash"_s, {}, u"al-ice"_s, false, {}, "trust", "handle_hint_bad" },
        { "21 characters", u"p-long"_s, {}, twentyOne, false, {}, "trust", "handle_hint_bad" },
        { "folds to the product word", u"p-confuse"_s, {}, u"VELKANI_help"_s, false, {}, "security",
            "confusable_handle_refused" },
        { "absent and none known", u"p-absent"_s, {}, {}, false, {}, "trust", "handle_hint_absent" },
        { "absent with one known", u"p-kept"_s, u"Bob"_s, {}, false, u"Bob"_s, nullptr, nullptr },
        { "a new one replaces the known one", u"p-renamed"_s, u"Bob"_s, u"Robert"_s, false, u"Robert"_s, nullptr,
            nullptr },
        { "the official account's own", kOfficial, {}, u"Someone"_s, false, {}, nullptr, nullptr },
        { "a group's never overrides a known one", u"p-group-known"_s, u"Bob"_s, u"Mallory"_s, true, u"Bob"_s, nullptr,
            nullptr },
        { "a group's for an unknown member", u"p-group-new"_s, {}, u"Carol"_s, true, u"Carol"_s, nullptr, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.known)
            m_handles[row.from] = *row.known;
        const size_t before = row.logAction ? count(qstr(row.logCat), qstr(row.logAction)) : 0;
        // The third argument is false for a handle that came by way of a group. Such a handle
        // fills a gap but replaces nothing: "Carol" is kept for an unknown member, while "Mallory"
        // leaves "Bob" in place.
        await(learning().learnHandle(row.from, row.given, !row.fromGroup));
        const auto it = m_handles.find(row.from);
        // A missing entry becomes an empty optional, which keeps "no handle" apart from an empty
        // handle.
        EXPECT_EQ(it == m_handles.end() ? std::nullopt : std::optional<QString>(it->second), row.kept);
        if (row.logAction) {
            EXPECT_EQ(count(qstr(row.logCat), qstr(row.logAction)), before + 1);
        }
    }
    // Memory was checked row by row; this checks what reached the settings: the cleaned form, the
    // replacement, and no trace of a refused handle.
    const Json stored = storedMap(await(m_settings->readPeerHandles()));
    EXPECT_EQ(stored.value("p-colons", ""), "Alice_1");
    EXPECT_EQ(stored.value("p-renamed", ""), "Robert");
    EXPECT_FALSE(stored.contains("p-dash"));
}

TEST_F(InboundLearningTest, a_status_is_cut_to_140_characters_and_an_empty_one_removes_it_once)
{
    const QString from = u"p-status"_s;
    const QString long200 = QString(120, u'x') + QString(80, u'y');
    // The blanks have to go before the cut. The result is 120 x and 20 y; cutting first would keep
    // two blanks and leave just 18 y.
    await(learning().learnStatus(from, u"  "_s + long200));
    EXPECT_EQ(m_statuses[from], long200.left(140));
    EXPECT_EQ(storedMap(await(m_settings->readPeerStatuses())).value("p-status", ""), long200.left(140).toStdString());
    // Without the blanks this cuts to the same 140 characters, so it counts as no change and logs
    // nothing.
    await(learning().learnStatus(from, long200)); // the same text again
    EXPECT_EQ(count(u"profile"_s, u"peer_status"), 1u);

    // Blanks alone trim to nothing, which removes the status and logs the second line.
    await(learning().learnStatus(from, u" "_s));
    EXPECT_FALSE(m_statuses.contains(from));
    // Nothing is left to remove, so neither the empty text nor the absent one logs again and the
    // count stays at two.
    await(learning().learnStatus(from, u""_s));
    await(learning().learnStatus(from, std::nullopt));
    EXPECT_EQ(count(u"profile"_s, u"peer_status"), 2u);
    EXPECT_FALSE(storedMap(await(m_settings->readPeerStatuses())).contains("p-status"));
}

TEST_F(InboundLearningTest, sealed_announcements_record_keys_only_of_the_right_sizes)
{
    const QString ik = b64Of(32);
    struct Row {
        const char* name;
        Json ctl;
        bool recorded;
    };
    // Each refused row spoils one thing and leaves the other key in order, so a row cannot fail
    // for the wrong reason. The sizes miss by a single byte.
    const Row rows[] = {
        { "ek of 1567 bytes", Json { { "op", "sealed" }, { "ik", ik }, { "ek", b64Of(1567) } }, false },
        { "ik of 31 bytes", Json { { "op", "sealed" }, { "ik", b64Of(31) }, { "ek", b64Of(1568) } }, false },
        { "ek that is not base64", Json { { "op", "sealed" }, { "ik", ik }, { "ek", "@@@" } }, false },
        { "no ik at all", Json { { "op", "sealed" }, { "ek", b64Of(1568) } }, false },
        { "both of the right sizes", Json { { "op", "sealed" }, { "ik", ik }, { "ek", b64Of(1568) } }, true },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new sender for each row, so that keys recorded for one cannot pass for another's.
        const QString from = u"p-seal-"_s + QString::number(n++);
        await(learning().learnSealedCtl(from, row.ctl));
        EXPECT_EQ(layer().keys.sealInfo(from).has_value(), row.recorded);
    }
}

TEST_F(InboundLearningTest, a_sealed_announcement_without_caps_turns_the_devices_capabilities_off)
{
    const QString from = u"p-caps"_s;
    const QString ek = b64Of(1568);
    Json full { { "op", "sealed" }, { "ik", b64Of(32) }, { "ek", ek }, { "caps", { "sealed", "pv3", "sb2" } },
        { "dev", "d1" } };
    await(learning().learnSealedCtl(from, full));
    // Turning the capabilities off proves something only if they were on, so this has to hold
    // before the test goes on.
    ASSERT_TRUE(layer().routing.pv3Devices().at(from).contains(u"d1"_s));
    ASSERT_TRUE(layer().routing.sb2Devices().at(from).contains(u"d1"_s));

    // The identity key known for the sender wins over the announced one.
    const QString known = b64Of(32);
    await(layer().keys.learnIdKey(from, known));
    // Announces an identity key that differs from the one just learned, and has no "caps" at all.
    Json bare { { "op", "sealed" }, { "ik", b64Of(32) }, { "ek", ek }, { "dev", "d1" } };
    await(learning().learnSealedCtl(from, bare));
    const auto info = layer().keys.sealInfo(from);
    ASSERT_TRUE(info.has_value());
    // Missing "caps" is read as plain sealed support, not as "unchanged"; otherwise a device that
    // lost a capability would still be sent the newer forms.
    EXPECT_EQ(info->caps, QStringList { u"sealed"_s });
    EXPECT_EQ(info->ik, known);
    // The device leaves the set but the sender's entry stays: at() would throw if the whole entry
    // were gone.
    EXPECT_FALSE(layer().routing.pv3Devices().at(from).contains(u"d1"_s));
    EXPECT_FALSE(layer().routing.sb2Devices().at(from).contains(u"d1"_s));
    EXPECT_EQ(count(u"push"_s, u"pv3_peer_off"), 1u);
    EXPECT_EQ(count(u"crypto"_s, u"sb2_peer_off"), 1u);
    const Json stored = storedMap(await(m_settings->readPv3Devs()));
    // An empty list and a missing entry both satisfy this, since the default is an empty array
    // too.
    EXPECT_EQ(stored.value("p-caps", Json::array()), Json::array());
}

TEST_F(InboundLearningTest, the_preview_wrapper_gives_its_envelope_and_anything_else_passes_unchanged)
{
    // In the first row "r" is a string holding JSON, and parsing undoes its escaped quotes. The
    // others each miss a condition: complete JSON, an "r", an "r" that is a string, "v" equal to
    // 2, a brace as the very first character. The last is no JSON at all.
    const std::pair<QString, QString> rows[] = {
        { uR"({"v":2,"r":"{\"t\":\"msg\"}","pv":"x"})"_s, uR"({"t":"msg"})"_s },
        { uR"({"v":2,"r":)"_s, uR"({"v":2,"r":)"_s },
        { uR"({"v":2,"pv":"x"})"_s, uR"({"v":2,"pv":"x"})"_s },
        { uR"({"v":2,"r":7})"_s, uR"({"v":2,"r":7})"_s },
        { uR"({"v":3,"r":"inner"})"_s, uR"({"v":3,"r":"inner"})"_s },
        { uR"( {"v":2,"r":"inner"})"_s, uR"( {"v":2,"r":"inner"})"_s },
        { u"ss2.abc"_s, u"ss2.abc"_s },
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(SealedOpening::unwrapPv(text), expected) << text.toStdString();
}

TEST_F(InboundLearningTest, permission_flags_deny_only_when_false)
{
    // Denials add up as bits: "fw" is 2, "sv" and "cp" together are 5, and all three give 7. Only
    // a JSON false denies, so the text "false", the number 0 and a missing flag leave the
    // permission granted.
    const std::pair<Json, qint64> rows[] = {
        { Json { { "sv", false }, { "cp", false } }, 5 },
        { Json { { "sv", false }, { "fw", false }, { "cp", false } }, 7 },
        { Json { { "fw", false } }, 2 },
        { Json { { "sv", true }, { "fw", true }, { "cp", true } }, 0 },
        { Json { { "sv", "false" }, { "fw", 0 } }, 0 },
        { Json::object(), 0 },
    };
    for (const auto& [message, bits] : rows)
        EXPECT_EQ(deniedPermsOfWire(message), bits) << message.dump();
}

TEST_F(InboundLearningTest, a_franking_tag_made_in_python_verifies_and_a_flipped_one_is_logged_bad)
{
    const QString key = b64Of(32);
    // Accented letters, a slash, escaped quotes and an emoji are where JSON writers differ in
    // escaping, and the tag must still come out the same from the parsed envelope.
    const std::string body = R"({"v":3,"t":"msg","text":"Grüße / \"quoted\" 🎉","mid":"w1","h":"Alice"})";
    // Json::array is spelled out because a braced list around one object may be read as that
    // object instead of an array of one.
    const test::OracleRun run = test::runPythonOracle(
        u"tests/state/oracle/frank_tag_oracle.py"_s, Json::array({ Json { { "key", key }, { "envelope", body } } }));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString tag = qstr(run.output[0].get<std::string>());

    Json envelope = Json::parse(body);
    // The stamp is added after the tag was made, so the tag covers the envelope without its "fr"
    // member.
    envelope["fr"] = Json { { "k", key }, { "t", tag }, { "b", "" }, { "s", "" } };
    learning().verifyFranking(u"p-frank"_s, envelope);
    learning().verifyFranking(u"p-frank"_s, envelope);
    EXPECT_TRUE(learning().frankVerified(u"p-frank"_s));
    EXPECT_EQ(count(u"security"_s, u"frank_ok"), 1u) << "logged the first time in the run only";

    QByteArray raw = QByteArray::fromBase64(tag.toLatin1());
    // One flipped bit leaves the tag's length and encoding valid, so just the comparison can fail.
    // The other sender id keeps the earlier good result out of it.
    raw[0] = char(raw[0] ^ 0x01);
    envelope["fr"]["t"] = QString::fromLatin1(raw.toBase64());
    learning().verifyFranking(u"p-flipped"_s, envelope);
    EXPECT_FALSE(learning().frankVerified(u"p-flipped"_s));
    EXPECT_EQ(count(u"security"_s, u"frank_bad"), 1u);

    envelope.erase("fr");
    learning().verifyFranking(u"p-none"_s, envelope);
    EXPECT_EQ(count(u"security"_s, u"frank_bad"), 1u) << "no stamp, nothing to check";
}

} // namespace
} // namespace velkani
