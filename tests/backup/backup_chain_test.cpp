// Incremental chains without a place: what a delta carries against the last
// state, the closing rule at its edges, the state read back leniently,
// merging a chain into one document, member names and grouping.

#include "app/backup/backup_chain.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Drives BackupChain with JSON documents built in memory, so nothing is stored or uploaded here. A
// base document becomes a state, a later document compared with that state gives a delta and the
// state after it, and merge replays the documents in sequence. Order matters, since a delta fits
// just the state it was computed from. The tests share constants and two builders but no mutable
// state.
constexpr qint64 kDay = 86400000;
constexpr qint64 kStart = 1767225600000;

Json message(const char* id, const char* text)
{
    return Json { { "id", id }, { "text", text }, { "ts", 1 } };
}

// Returns a new value on each call, so a test may edit its copy freely. c2 holds a single message
// so that a chat can be emptied, one media entry has a key and the other none, and created and pad
// are members a delta ignores or drops.
Json document()
{
    return Json { { "v", 1 }, { "created", 100 }, { "contacts", Json::array({ { { "id", "c1" } } }) },
        { "messages",
            { { "c1", Json::array({ message("m1", "one"), message("m2", "two") }) },
                { "c2", Json::array({ message("k1", "only") }) } } },
        { "handle", "me" },
        { "media",
            Json::array({ { { "cat", "media" }, { "n", "a.enc" }, { "len", 9 } },
                { { "cat", "profile" }, { "n", "self.enc" }, { "len", 2 }, { "role", "self" }, { "k", "k1" } } }) },
        { "pad", "xx" } };
}

TEST(BackupChainTest, a_delta_carries_only_what_changed_since_the_state)
{
    const ChainState base = BackupChain::baseState(u"0a1b2c3d"_s, document(), 131072, kStart);
    ASSERT_EQ(base.seq, 0);
    // A file is known by category, name and length, with the key appended where there is one; the
    // role is left out. A new key therefore makes a new file: k2 in place of k1 gives
    // profile/self.enc/2/k2.
    ASSERT_EQ(base.files, (QStringList { u"media/a.enc/9"_s, u"profile/self.enc/2/k1"_s }));

    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool unchanged;
        Json messages;
        Json gone;
        std::vector<qsizetype> media;
    };
    // An edited message travels whole, not just its changed field, and its unedited neighbour m1
    // stays out. Emptying a chat's list and erasing the chat both end as ids under gone. The
    // handle row shows that unchanged can be false while messages, gone and media are all empty.
    const std::vector<Case> cases {
        { "equal apart from created", [](Json& d) { d["created"] = 999; }, true, Json::object(), Json::object(), {} },
        { "one edited message", [](Json& d) { d["messages"]["c1"][1]["text"] = "two!"; }, false,
            { { "c1", Json::array({ { { "id", "m2" }, { "text", "two!" }, { "ts", 1 } } }) } }, Json::object(), {} },
        { "a chat's only message deleted", [](Json& d) { d["messages"]["c2"] = Json::array(); }, false, Json::object(),
            { { "c2", Json::array({ "k1" }) } }, {} },
        { "a chat gone whole", [](Json& d) { d["messages"].erase("c1"); }, false, Json::object(),
            { { "c1", Json::array({ "m1", "m2" }) } }, {} },
        { "a picture with a new key", [](Json& d) { d["media"][1]["k"] = "k2"; }, false, Json::object(), Json::object(),
            { 1 } },
        { "only the handle changed", [](Json& d) { d["handle"] = "you"; }, false, Json::object(), Json::object(), {} },
        { "malformed entries are skipped",
            [](Json& d) {
                // None of these three entries counts as a change: a message without an id, a chat
                // that is no list, a media entry that is no object.
                d["messages"]["c1"].push_back(Json { { "text", "no id" } });
                d["messages"]["c3"] = "not a list";
                d["media"].push_back("not a map");
            },
            true, Json::object(), Json::object(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json edited = document();
        c.edit(edited);
        const ChainDelta delta = BackupChain::delta(base, edited);
        EXPECT_EQ(delta.unchanged, c.unchanged);
        // delta is const, and looking up a missing key in a const Json is undefined, so messages
        // and gone have to be present even when they are empty.
        EXPECT_EQ(delta.document["messages"], c.messages);
        EXPECT_EQ(delta.document["gone"], c.gone);
        EXPECT_EQ(delta.mediaIndexes, c.media);
        EXPECT_EQ(delta.document["handle"], edited["handle"]) << "other members travel whole";
        EXPECT_FALSE(delta.document.contains("pad"));
        EXPECT_EQ(delta.next.seq, 1);
        // With just the changed messages in the state, the next delta would treat the untouched
        // ones as new.
        EXPECT_EQ(delta.next.msgs, BackupChain::_hashes(edited)) << "the next state knows every message";
        EXPECT_EQ(delta.next.baseBytes, base.baseBytes);
        EXPECT_EQ(delta.next.deltaBytes, 0) << "the size is added once the delta is stored";
    }

    Json rekeyed = document();
    rekeyed["media"][1]["k"] = "k2";
    const ChainDelta delta = BackupChain::delta(base, rekeyed);
    EXPECT_TRUE(delta.next.files.contains(u"profile/self.enc/2/k2"_s));
    EXPECT_TRUE(BackupChain::delta(delta.next, rekeyed).unchanged) << "a file travels once per chain";
    EXPECT_EQ(delta.next.withDelta(500).withDelta(20).deltaBytes, 520);
}

// Reaching one of three limits is enough to close a chain: 30 deltas, a base 30 days old, or
// deltas weighing half the base.
TEST(BackupChainTest, a_chain_closes_when_long_old_or_heavy)
{
    struct Case {
        const char* name;
        qint64 seq;
        qint64 age;
        qint64 baseBytes;
        qint64 deltaBytes;
        bool closes;
    };
    // Rows sit on a limit or one step under it. With a base of 100 bytes the weight limit is 50,
    // so 49 stays open; the same 50 at seq 0 does not close, because the weight counts once there
    // is at least one delta.
    const Case cases[] = {
        { "29 deltas, 29 days", 29, 29 * kDay, 100, 0, false },
        { "30 deltas", 30, 0, 100, 0, true },
        { "a base exactly 30 days old", 0, 30 * kDay, 100, 0, true },
        { "a base just under 30 days old", 0, 30 * kDay - 1, 100, 0, false },
        { "a base alone at half its size", 0, 0, 100, 50, false },
        { "deltas at half the base", 1, 0, 100, 50, true },
        { "deltas just under half the base", 1, 0, 100, 49, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainState state;
        state.chain = u"0a1b2c3d"_s;
        state.seq = c.seq;
        state.baseAt = kStart;
        state.baseBytes = c.baseBytes;
        state.deltaBytes = c.deltaBytes;
        EXPECT_EQ(BackupChain::closeChain(state, kStart + c.age), c.closes);
    }
}

TEST(BackupChainTest, a_state_reads_back_and_a_foreign_one_is_none)
{
    const ChainState base = BackupChain::baseState(u"0a1b2c3d"_s, document(), 131072, kStart).withDelta(7);
    const Json stored = base.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items())
        keys.push_back(key);
    // Compared as a list, so the order of the members is fixed along with their names.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "v", "chain", "seq", "base_at", "base_bytes", "delta_bytes", "meta", "msgs", "files" }));
    EXPECT_EQ(ChainState::fromJson(stored), base);

    // Odd values are read one by one: 2.9 is cut to 2, an absent size becomes 0, the number 12
    // becomes text, and chat c2 is dropped because its value is no map.
    const Json lenient
        = Json::parse(R"({"v":1,"chain":"0a1b2c3d","seq":2.9,"msgs":{"c1":{"7":12},"c2":"x"},"files":["a",3]})");
    const std::optional<ChainState> read = ChainState::fromJson(lenient);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->seq, 2);
    EXPECT_EQ(read->baseBytes, 0);
    EXPECT_EQ(read->meta, QString());
    EXPECT_EQ(read->msgs, Json::parse(R"({"c1":{"7":"12"}})"));
    EXPECT_EQ(read->files, (QStringList { u"a"_s, u"3"_s }));

    // Version and chain id are the strict members. Refused here are a list, version 2, upper-case
    // hex, a missing id and an id given as a number, though that one has eight digits.
    for (const char* text : { R"([1])", R"({"v":2,"chain":"0a1b2c3d"})", R"({"v":1,"chain":"0A1B2C3D"})", R"({"v":1})",
             R"({"v":1,"chain":12345678})" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ChainState::fromJson(Json::parse(text)));
    }
}

TEST(BackupChainTest, merging_replays_deltas_and_refuses_gaps)
{
    Json base = document();
    base["chain"] = { { "id", "0a1b2c3d" }, { "seq", 0 } };
    const ChainState state = BackupChain::baseState(u"0a1b2c3d"_s, base, 1, kStart);
    Json second = document();
    second["messages"]["c1"][0]["text"] = "one!";
    second["messages"]["c1"].push_back(message("m3", "three"));
    ChainDelta first = BackupChain::delta(state, second);
    first.document["chain"] = { { "id", "0a1b2c3d" }, { "seq", 1 } };
    Json third = second;
    third["messages"]["c1"].erase(size_t(2));
    third["handle"] = "last";
    // Computed from first.next, which knows m3. Against the base state m3 would be on neither
    // side, and its deletion would go unrecorded.
    ChainDelta last = BackupChain::delta(first.next, third);
    last.document["chain"] = { { "id", "0a1b2c3d" }, { "seq", 2 } };
    ASSERT_EQ(last.document["gone"], Json::parse(R"({"c1":["m3"]})"));

    const Json merged = BackupChain::merge({ base, first.document, last.document });
    EXPECT_EQ(merged["messages"]["c1"],
        Json::array({ { { "id", "m1" }, { "text", "one!" }, { "ts", 1 } }, message("m2", "two") }))
        << "an edit keeps its place and a message gone later is left out";
    EXPECT_EQ(merged["messages"]["c2"], base["messages"]["c2"]);
    EXPECT_EQ(merged["handle"], "last");
    EXPECT_EQ(merged["media"], base["media"]);
    EXPECT_FALSE(merged.contains("gone"));

    // It has no chain member, so it stands alone; even pad survives, which a delta would drop.
    const Json whole = document();
    EXPECT_EQ(BackupChain::merge({ whole }), whole) << "a whole backup is taken unchanged";

    struct Case {
        const char* name;
        std::vector<Json> documents;
        const char* error;
    };
    // Keeps seq 2, which fits its position, so the wrong id alone causes the refusal.
    Json foreign = last.document;
    foreign["chain"]["id"] = "ffffffff";
    // The number in the error is the position that failed, counting from 0. Seq 0 then 2 fails at
    // position 1, where seq 1 was due; a whole backup in front of a delta fails at 0, since it has
    // no chain member.
    const Case cases[] = {
        { "nothing", {}, "chain_empty" },
        { "seq 0 then 2", { base, last.document }, "chain_gap_1" },
        { "a member of another chain", { base, first.document, foreign }, "chain_gap_2" },
        { "a whole backup followed by a delta", { whole, first.document }, "chain_gap_0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            BackupChain::merge(c.documents);
            ADD_FAILURE() << "merged";
        } catch (const ChainFormatError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(BackupChainTest, names_give_their_chain_and_files_group_into_chains)
{
    // The id needs eight lower-case hex digits after a stamp of 12 or 14 digits; the last name has
    // 13. The .vlkb form goes without the prefix.
    const std::pair<QString, std::optional<QString>> names[] = {
        { u"velkani-backup-20260101120000-0a1b2c3d.velkani"_s, u"0a1b2c3d"_s },
        { u"velkani-backup-202601011200-0a1b2c3d.velkani"_s, u"0a1b2c3d"_s },
        { u"20260101120000-deadbeef.vlkb"_s, u"deadbeef"_s },
        { u"velkani-backup-20260101120000.velkani"_s, std::nullopt },
        { u"velkani-backup-20260101120000-0A1B2C3D.velkani"_s, std::nullopt },
        { u"2026010112000-deadbeef.vlkb"_s, std::nullopt },
    };
    for (const auto& [name, chain] : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(BackupChain::chainOf(name), chain);
    }
    EXPECT_TRUE(BackupChain::validId(BackupChain::newId()));
    EXPECT_FALSE(BackupChain::validId(u"0a1b2c3"_s));

    const auto at
        = [](int minute) { return QDateTime::fromMSecsSinceEpoch(kStart + minute * 60000, QTimeZone::utc()); };
    // Listed out of order. The lone archive's name says minute 1 but its time says minute 9, so
    // its first place in the result shows that the time decides.
    const std::vector<RemoteBackup> files {
        { u"velkani-backup-20260101000200-aaaaaaaa.velkani"_s, 5, at(2) },
        { u"velkani-backup-20260101000100.velkani"_s, 7, at(9) },
        { u"velkani-backup-20260101000000-aaaaaaaa.velkani"_s, 100, at(0) },
        { u"velkani-backup-20260101000500-bbbbbbbb.velkani"_s, 50, at(5) },
    };
    const std::vector<RemoteChain> chains = BackupChain::group(files);
    // Chains are ordered by their newest member: minute 9, then 5, then 2.
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].id, std::nullopt) << "a lone archive is a chain of its own, newest first";
    EXPECT_EQ(chains[1].id, u"bbbbbbbb"_s);
    ASSERT_EQ(chains[2].id, u"aaaaaaaa"_s);
    ASSERT_EQ(chains[2].members.size(), 2u);
    EXPECT_EQ(chains[2].members[0].name, files[2].name) << "oldest first";
    EXPECT_EQ(chains[2].newest().name, files[0].name);
    EXPECT_EQ(chains[2].size(), 105);
    EXPECT_EQ(chains[2].at(), at(2));
}

} // namespace
} // namespace velkani
