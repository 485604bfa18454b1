// Group metadata: its canonical JSON against an independent canonicaliser,
// signatures made in Python and by the app's own writer, the carried group
// id and epoch, the remembered versions and the epoch exchange.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/canonical_json.h"
#include "tests/state/groups/group_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The value with its texts as hex of their bytes, as the oracle reads it.
Json tagged(const Json& value)
{
    // Hex carries bytes that are not valid UTF-8, such as lone surrogates, which could not be
    // written into the oracle's JSON input as they are.
    const auto hex = [](const std::string& text) { return QByteArray::fromStdString(text).toHex().toStdString(); };
    if (value.is_string())
        return Json { { "s", hex(value.get<std::string>()) } };
    if (value.is_array()) {
        Json items = Json::array();
        for (const Json& item : value)
            items.push_back(tagged(item));
        return Json { { "a", items } };
    }
    if (value.is_object()) {
        // An object becomes a list of pairs, so its keys can be hex too: {"a":1} turns into
        // {"o":[["61",1]]}. Numbers, booleans and null need no tag and pass through as they are.
        Json members = Json::array();
        for (auto it = value.begin(); it != value.end(); ++it)
            members.push_back(Json::array({ hex(it.key()), tagged(it.value()) }));
        return Json { { "o", members } };
    }
    return value;
}

// One oracle answer per job.
std::vector<Json> oracle(const Json& jobs)
{
    const test::OracleRun run = test::runPythonOracle(u"tests/state/oracle/group_meta_oracle.py"_s, jobs);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A failed run gives an empty list, so callers have to check the number of answers before they
    // index into it. The expectation above cannot be a fatal one, because those only work in
    // functions that return void.
    return run.output.is_array() ? run.output.get<std::vector<Json>>() : std::vector<Json>();
}

struct CanonicalCase {
    const char* name;
    Json value;
    // The exact text where the format fixes it; empty: the oracle alone decides.
    std::string expected;
};

TEST(CanonicalJson, matches_independent_canonicaliser_on_escapes_surrogates_and_key_order)
{
    // A surrogate in its three-byte form is kept as an escape when alone, but a high one followed
    // by a low one becomes a single four-byte character. Keys sort by UTF-16 code units: U+1F600
    // starts with D83D and so precedes U+FF01, although its code point is larger. The control
    // character text needs its explicit length of 12, as it begins with a zero byte. The integer
    // 9007199254740993 is one more than a double can count to without gaps, so it must never pass
    // through one.
    const std::vector<CanonicalCase> cases {
        { "members sorted, no blanks",
            Json { { "b", 1 }, { "a", Json::array({ true, nullptr, "x\"y" }) }, { "A", Json::object() } },
            R"({"A":{},"a":[true,null,"x\"y"],"b":1})" },
        { "tab escaped, accent unchanged", Json { { "name", "a\tb\xC3\xA9" } }, "{\"name\":\"a\\tb\xC3\xA9\"}" },
        { "every control character", Json { { "t", std::string("\x00\x01\x08\x09\x0A\x0B\x0C\x0D\x1F\x7F/\\", 12) } },
            R"({"t":"\u0000\u0001\b\t\n\u000b\f\r\u001f)"
            "\x7F"
            R"(/\\"})" },
        { "lone high surrogate", Json { { "s", "a\xED\xA0\x80z" } }, R"({"s":"a\ud800z"})" },
        { "lone low surrogate", Json { { "s", "\xED\xBF\xBF" } }, R"({"s":"\udfff"})" },
        { "surrogates in the wrong order", Json { { "s", "\xED\xB8\x80\xED\xA0\xBD" } }, R"({"s":"\ude00\ud83d"})" },
        { "a surrogate pair encoded apart is one character", Json { { "s", "\xED\xA0\xBD\xED\xB8\x80" } },
            "{\"s\":\"\xF0\x9F\x98\x80\"}" },
        { "keys by UTF-16 code units, not code points",
            Json { { "\xEF\xBC\x81", 1 }, { "\xF0\x9F\x98\x80", 2 }, { "a", 3 }, { "", 4 }, { "\xED\xA0\x80", 5 } },
            "" },
        { "integers and reals",
            Json { { "i", -5 }, { "z", 0 }, { "big", 9007199254740993LL }, { "u", UINT64_MAX }, { "one", 1.0 },
                { "half", 0.5 }, { "q", -2.25 }, { "tenth", 0.1 } },
            "" },
        { "nested lists keep their order",
            Json::array({ Json::array({ 3, 1 }), Json { { "y", "\xE2\x80\xA8" }, { "x", Json::array() } } }), "" },
    };
    // All cases go to Python in one run, and answer i belongs to case i.
    Json jobs = Json::array();
    for (const auto& c : cases)
        jobs.push_back(Json { { "tree", tagged(c.value) } });
    const std::vector<Json> answers = oracle(jobs);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QByteArray mine = canonicalJson(cases[i].value);
        // Comparing hex makes a difference in a single byte visible even where the text would
        // print the same.
        EXPECT_EQ(mine.toHex().toStdString(), answers[i]["canonical"].get<std::string>()) << mine.toStdString();
        if (!cases[i].expected.empty()) {
            EXPECT_EQ(mine.toStdString(), cases[i].expected);
        }
    }
}

TEST(CanonicalJson, value_without_canonical_form_is_refused)
{
    // A lone surrogate still has an escape to be written as, but these have none: a stray or cut
    // byte, or a longer spelling of a character that fits in one byte. Keys are held to the same
    // rule as values, and NaN has no JSON form.
    const std::vector<std::pair<const char*, Json>> cases {
        { "byte that starts no character", Json { { "s", "a\xFF" } } },
        { "cut multi-byte character", Json { { "s", "\xC3" } } },
        { "overlong encoding", Json { { "s", "\xC0\xAF" } } },
        { "bad key", Json { { "\x80", 1 } } },
        { "not a number", Json { { "n", std::nan("") } } },
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(canonicalJson(value), CanonicalJsonError);
    }
}

// Calls the metadata object directly, without the inbound road, so the verdict on a signature
// shows apart from what adoption would make of it.
class GroupMetadataTest : public test::GroupTest {
protected:
    // Id and epoch are taken from the message's grp and not from grp_meta, so a test can make the
    // two disagree. A missing sig is passed on as no signature, which leads to the rule for
    // unsigned metadata.
    bool verify(const QString& from, const Json& message)
    {
        std::optional<QString> sig;
        if (message.contains("sig"))
            sig = qstr(message["sig"].get<std::string>());
        return test::await(m_metadata->verify(from, qstr(message["grp"]["id"].get<std::string>()),
            message["grp"]["e"].get<qint64>(), message["grp_meta"], sig));
    }
    Group team(qint64 epoch = 2)
    {
        // The id is fixed, so calls with different epochs give versions of one and the same group.
        return Group(u"team_1"_s, u"Team"_s, { member(u"a"_s).id, member(u"b"_s).id, m_me.id }, { member(u"a"_s).id },
            epoch, member(u"a"_s).id);
    }
};

TEST_F(GroupMetadataTest, python_signature_verifies_and_reordered_members_fail)
{
    const QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    // The tab, the accent and the lone surrogate all have to be written alike by Python and by the
    // app, otherwise the bytes under the signature differ and it fails.
    const Json meta { { "gid", "g1" }, { "e", 3 }, { "name", "Tab\there \xC3\xA9" },
        { "members", Json::array({ "p1", "p2", "p3" }) }, { "admins", Json::array({ "p1" }) }, { "op", "add" },
        { "by", "p1" }, { "x_future", Json { { "z", 1 }, { "lone", "\xED\xA0\x80" } } } };
    const std::vector<Json> answers
        = oracle(Json::array({ Json { { "tree", tagged(meta) }, { "seed", seed.toHex().toStdString() } } }));
    ASSERT_EQ(answers.size(), 1u);
    const QString key = qstr(answers[0]["public_key"].get<std::string>());
    const QString sig = qstr(answers[0]["signature"].get<std::string>());
    // The key is learned for p1, whom the metadata names in by. The calls below give p2 as the
    // sender, so the signature counts for the one who made the change, not the one who passed it
    // on.
    test::await(layer().keys.learnSigningKey(u"p1"_s, key));

    Json reordered = meta;
    // Canonical form sorts the members of an object but leaves lists in their order, so swapping
    // p1 and p2 changes the signed bytes.
    reordered["members"] = Json::array({ "p2", "p1", "p3" });
    Json renamed = meta;
    renamed["name"] = "Tab\there \xC3\xA8";
    Json withoutUnknown = meta;
    // A member this version does not know is still covered by the signature, so metadata has to be
    // kept and passed on whole.
    withoutUnknown.erase("x_future");
    const std::vector<std::tuple<const char*, Json, bool>> cases {
        { "as signed, with a member unknown here", meta, true },
        { "members reordered", reordered, false },
        { "name changed", renamed, false },
        { "unknown member dropped", withoutUnknown, false },
    };
    for (const auto& [name, candidate, ok] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::await(m_metadata->verify(u"p2"_s, u"g1"_s, 3, candidate, sig)), ok);
    }
    EXPECT_EQ(count(u"group"_s, u"sig_ok"), 1u);
    EXPECT_EQ(count(u"group"_s, u"sig_bad"), 3u);
}

TEST_F(GroupMetadataTest, old_signed_version_with_raised_epoch_or_in_another_group_is_refused)
{
    const Json signedV2 = metaMessage(team(2), u"rename"_s, member(u"a"_s));
    Json raised = signedV2;
    // Only the outer epoch or id is altered in these two copies. The signature still fits
    // grp_meta, and the refusal comes from the gid and e inside it no longer matching what is
    // carried.
    raised["grp"]["e"] = 7;
    Json moved = signedV2;
    moved["grp"]["id"] = "other_group";
    Json bare = metaMessage(team(2), u"rename"_s, member(u"a"_s));
    bare["grp_meta"].erase("gid");
    bare["grp_meta"].erase("e");
    // Signing again after the removal makes the signature itself correct, so the missing id and
    // epoch are the only reason left to refuse.
    bare["sig"] = base64(bytesOf(member(u"a"_s).identity.sign(bytesOf(canonicalJson(bare["grp_meta"])))));
    const std::vector<std::tuple<const char*, Json, bool>> cases {
        { "as carried", signedV2, true },
        { "carried epoch raised", raised, false },
        { "moved to another group", moved, false },
        { "signed without id and epoch inside", bare, false },
    };
    for (const auto& [name, message, ok] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(verify(member(u"b"_s).id, message), ok);
    }
    EXPECT_EQ(count(u"group"_s, u"sig_bad"), 3u);
}

TEST_F(GroupMetadataTest, unsigned_metadata_counts_only_from_its_actor)
{
    const Json unsignedMeta = metaMessage(team(), u"rename"_s, member(u"a"_s).id, nullptr);
    // Without a signature the sender is the only evidence: a may report its own rename, but b may
    // not report it for a.
    EXPECT_TRUE(verify(member(u"a"_s).id, unsignedMeta));
    EXPECT_FALSE(verify(member(u"b"_s).id, unsignedMeta));
    // A stranger's key is unknown and the relay is not reached.
    const Json strangers = metaMessage(team(), u"rename"_s, u"stranger"_s, &member(u"c"_s).identity);
    m_members.erase(u"c"_s);
    EXPECT_FALSE(verify(member(u"b"_s).id, strangers));
    // A signature whose key cannot be found falls back to the same rule as no signature at all,
    // and only the reason in the log tells the two apart.
    EXPECT_EQ(logged(u"group"_s, u"sig_fallback"),
        (std::vector<std::string> {
            R"({"ok":true,"why":"no_sig"})", R"({"ok":false,"why":"no_sig"})", R"({"ok":false,"why":"no_key"})" }));
}

TEST_F(GroupMetadataTest, unknown_signer_key_is_fetched_from_the_relay)
{
    // This signer is registered at the relay, unlike the fixture's members, so its key can be
    // fetched from there.
    const test::RelayPeer signer = registerPeer();
    const Group group(u"g_relay"_s, u"R"_s, { signer.id, m_me.id }, { signer.id }, 4, signer.id);
    const Json message = metaMessage(group, u"create"_s, signer.id, &*signer.identity);

    // The sender is not the signer, so the fallback for unsigned metadata cannot accept the
    // message; only the signature can.
    EXPECT_FALSE(verify(u"someone_else"_s, message)) << "offline: the unsigned rule decides";
    EXPECT_EQ(bundleGets(signer.id), 0u);
    m_relayConnected = true;
    EXPECT_TRUE(verify(u"someone_else"_s, message));
    // One fetch is enough, and the key is kept afterwards for later messages.
    EXPECT_EQ(bundleGets(signer.id), 1u);
    EXPECT_TRUE(layer().keys.signingKey(signer.id).has_value());
}

TEST_F(GroupMetadataTest, only_newer_signed_versions_are_remembered_and_stored)
{
    const Json v3 = metaMessage(team(3), u"rename"_s, member(u"a"_s));
    const Json v2 = metaMessage(team(2), u"desc"_s, member(u"a"_s));
    const Json v5unsigned = metaMessage(team(5), u"desc"_s, member(u"a"_s).id, nullptr);
    // The order matters: version 2 comes after 3 and must not replace it, and 5 is newer but has
    // no signature that could be shown to others. Version 3 is what stays.
    for (const Json* m : { &v3, &v2, &v5unsigned }) {
        std::optional<QString> sig;
        if (m->contains("sig"))
            sig = qstr((*m)["sig"].get<std::string>());
        test::await(m_metadata->remember(u"team_1"_s, (*m)["grp"]["e"].get<qint64>(), (*m)["grp_meta"], sig));
    }
    ASSERT_EQ(m_metadata->remembered().size(), 1u);
    const Json& kept = m_metadata->remembered().at(u"team_1"_s);
    EXPECT_EQ(kept["e"], 3);
    EXPECT_EQ(kept["meta"], v3["grp_meta"]);
    const auto stored = test::await(m_settings->readGroupMetas());
    ASSERT_TRUE(stored.has_value());
    // The settings hold one JSON object keyed by group id, and its entry has to equal the one in
    // memory.
    EXPECT_EQ(Json::parse(stored->toStdString())["team_1"], kept);
}

TEST_F(GroupMetadataTest, member_behind_gets_the_remembered_version_once_and_member_ahead_is_asked_once)
{
    const Json v5 = metaMessage(team(5), u"rename"_s, member(u"a"_s));
    // The forward below needs this signed version; the group passed to epochCheck has no signature
    // with it.
    test::await(m_metadata->remember(u"team_1"_s, 5, v5["grp_meta"], qstr(v5["sig"].get<std::string>())));
    const QString b = member(u"b"_s).id;
    for (int i = 0; i < 3; ++i)
        test::await(m_metadata->epochCheck(b, team(5), 3));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].to, QStringList { b });
    EXPECT_EQ(m_sent[0].wake, u"none"_s);
    // The metadata and signature go out exactly as a made them, since any change would break the
    // signature. The sender adds only its own handle, which lies outside the signed part.
    EXPECT_EQ(m_sent[0].payload,
        (Json { { "grp", { { "id", "team_1" }, { "e", 5 } } }, { "grp_meta", v5["grp_meta"] }, { "sig", v5["sig"] },
            { "h", "me_handle" } }));
    EXPECT_EQ(logged(u"group"_s, u"meta_forward"), std::vector<std::string> { R"({"their":3,"e":5})" });

    m_sent.clear();
    // A request is made once for each epoch seen: the first 7 asks, the second is silent and 8
    // asks again. The 9 comes from someone outside the group and gets nothing, which leaves two
    // sends.
    test::await(m_metadata->epochCheck(b, team(5), 7));
    test::await(m_metadata->epochCheck(b, team(5), 7));
    test::await(m_metadata->epochCheck(b, team(5), 8));
    test::await(m_metadata->epochCheck(u"not_a_member"_s, team(5), 9));
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].payload,
        (Json { { "grp", { { "id", "team_1" }, { "e", 5 } } }, { "ctl", { { "op", "grp_sync" } } } }));

    m_sent.clear();
    // Version 5 is still remembered, so the user's own id at epoch 1 would count as a member
    // behind if it were not excluded.
    test::await(m_metadata->epochCheck(b, team(0), 3));
    test::await(m_metadata->epochCheck(m_me.id, team(5), 1));
    test::await(m_metadata->epochCheck(b, team(5), 5));
    EXPECT_TRUE(m_sent.empty()) << "epoch 0, own messages and equal epochs exchange nothing";
}

} // namespace
} // namespace velkani
