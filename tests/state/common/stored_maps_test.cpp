// The maps rebuilt from stored JSON texts at start-up: each setting's entry
// rules, the restores that stop half-way keeping what came before, and the
// restores that apply all or nothing. Read through a real secure store.

#include "app/data/secure_store.h"
#include "app/state/common/stored_maps.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Before the 1.7e12 expiry the rows use, so the sweep keeps it.
constexpr qint64 kNowMs = 1'600'000'000'000;

// One start-up case. A row brings its own check because each looks at different fields of the
// restored maps.
struct RestoreRow {
    const char* name;
    // Setting names with their raw texts, written in this order. A row can hold two settings to
    // show how a bad one affects the other.
    std::vector<std::pair<QString, QString>> stored;
    std::function<void(const RestoredMaps&)> check;
};

// Gives the nested map literals in the rows a value whose type is plainly a set of texts.
QSet<QString> setOf(std::initializer_list<QString> ids)
{
    return QSet<QString>(ids);
}

class StoredMapsTest : public test::StateTest {
protected:
    // Writes the texts through a secure store and has the reader build the maps from that same
    // store. The time is handed in, so which tokens count as expired does not depend on the day
    // the test runs.
    RestoredMaps restore(const std::vector<std::pair<QString, QString>>& stored)
    {
        auto store = std::make_shared<SecureStore>();
        for (const auto& [name, text] : stored)
            await(store->_w(name, text));
        return await(StoredMapsReader::read(store, kNowMs));
    }
};

// The checks run over every row even when one fails, and the trace names the row.
TEST_F(StoredMapsTest, each_restore_keeps_only_the_entries_its_rules_allow)
{
    const std::vector<RestoreRow> rows {
        { "block flags keep non-zero integers", { { u"velkani.block_flags"_s, uR"({"a":0,"b":3,"c":"3","d":2.0})"_s } },
            [](const RestoredMaps& m) {
                // Zero is no block, "3" is a text, and 2.0 is written as a fraction, so it does
                // not count as an integer even though its value is whole. Only b is left.
                EXPECT_EQ(m.blockFlags, (std::map<QString, qint64> { { u"b"_s, 3 } }));
            } },
        { "seal info needs an ik; an empty ek is none",
            { { u"velkani.peer_seal"_s,
                uR"({"p1":{"ik":"","ek":"E"},"p2":{"ik":"I","ek":""},"p3":{"ik":"J","ek":"K","caps":["x",1]},"p4":{"ik":"L","caps":"x"}})"_s } },
            [](const RestoredMaps& m) {
                // p1 is dropped for its empty ik, while p2 stays and its empty ek becomes no
                // value. In p3 the number 1 among the caps turns into the text "1". In p4 the caps
                // are no list, which costs the caps but not the entry.
                EXPECT_EQ(m.peers.seal,
                    (std::map<QString, PeerSealInfo> { { u"p2"_s, { u"I"_s, std::nullopt, {} } },
                        { u"p3"_s, { u"J"_s, u"K"_s, { u"x"_s, u"1"_s } } },
                        { u"p4"_s, { u"L"_s, std::nullopt, {} } } }));
            } },
        { "issued expiry keeps its integer part",
            { { u"velkani.preauth"_s, uR"({"issued":{"t1":1.7e12,"t2":1700000000000.9},"out":{"a":"p","b":7}})"_s } },
            [](const RestoredMaps& m) {
                // Both forms of number are accepted: 1.7e12 becomes 1'700'000'000'000 and the .9
                // is cut off, not rounded up. Both lie after kNowMs, so the sweep leaves them.
                EXPECT_EQ(m.preAuth.issued,
                    (std::map<QString, qint64> { { u"t1"_s, 1'700'000'000'000 }, { u"t2"_s, 1'700'000'000'000 } }));
                // A number among the outgoing tokens is kept as its text, so 7 becomes "7".
                EXPECT_EQ(m.preAuth.out, (std::map<QString, QString> { { u"a"_s, u"p"_s }, { u"b"_s, u"7"_s } }));
            } },
        { "a non-number in issued keeps earlier entries and skips out and the sweep",
            { { u"velkani.preauth"_s, uR"({"issued":{"old":5,"t1":1.7e12,"bad":"x","t3":9},"out":{"a":"p"}})"_s } },
            [](const RestoredMaps& m) {
                // Entries are taken in the order they are written. old and t1 come before bad and
                // stay, and t3 after it is never reached. The expired old with its 5 survives
                // because the sweep comes after the point where the restore stopped.
                EXPECT_EQ(
                    m.preAuth.issued, (std::map<QString, qint64> { { u"old"_s, 5 }, { u"t1"_s, 1'700'000'000'000 } }));
                EXPECT_TRUE(m.preAuth.out.empty());
            } },
        { "expired tokens are swept", { { u"velkani.preauth"_s, uR"({"issued":{"old":5,"t1":1.7e12}})"_s } },
            [](const RestoredMaps& m) {
                // The same old entry as in the row above, now swept, since 5 lies before kNowMs
                // and nothing stopped the restore.
                EXPECT_EQ(m.preAuth.issued, (std::map<QString, qint64> { { u"t1"_s, 1'700'000'000'000 } }));
            } },
        { "front-end hosts with only empty lists leave nothing",
            { { u"velkani.frontends"_s, uR"({"h1":[],"h2":[1,null]})"_s } },
            [](const RestoredMaps& m) { EXPECT_TRUE(m.frontends.empty()); } },
        { "one front-end value that is no list leaves nothing",
            { { u"velkani.frontends"_s, uR"({"h1":["192.0.2.1"],"h2":"192.0.2.2"})"_s } },
            [](const RestoredMaps& m) { EXPECT_TRUE(m.frontends.empty()); } },
        { "front-end lists keep their texts",
            { { u"velkani.frontends"_s, uR"({"h1":["192.0.2.1",5,"192.0.2.3"],"h2":[]})"_s } },
            [](const RestoredMaps& m) {
                // A number in an address list is dropped, not turned into text as it is for the
                // caps and the pins. h2 has no address, so it gets no entry.
                EXPECT_EQ(m.frontends, (HostAddressMap { { u"h1"_s, { u"192.0.2.1"_s, u"192.0.2.3"_s } } }));
            } },
        { "broken JSON skips that one restore",
            { { u"velkani.peer_idkeys"_s, u"{\"a\":"_s }, { u"velkani.peer_signkeys"_s, uR"({"a":"S","b":5})"_s } },
            [](const RestoredMaps& m) {
                // The text breaks off after the colon. The failure stays with this one setting,
                // and the signing keys are restored in full.
                EXPECT_TRUE(m.peers.idKeys.empty());
                EXPECT_EQ(m.peers.signKeys, (std::map<QString, QString> { { u"a"_s, u"S"_s }, { u"b"_s, u"5"_s } }));
            } },
        { "a top level of the wrong shape skips the restore",
            { { u"velkani.peer_npks"_s, uR"(["a"])"_s }, { u"velkani.pv3_devs"_s, uR"({"a":["d1",2],"b":"d"})"_s } },
            [](const RestoredMaps& m) {
                // An array where an object is expected leaves the map empty without an error.
                EXPECT_TRUE(m.peers.previewKeys.empty());
                EXPECT_EQ(
                    m.peers.pv3Devices, (std::map<QString, QSet<QString>> { { u"a"_s, setOf({ u"d1"_s, u"2"_s }) } }));
            } },
        { "pins stop at the first value that is no list",
            { { u"velkani.pins"_s, uR"({"c1":["m1",2],"c2":"m2","c3":["m3"]})"_s } },
            [](const RestoredMaps& m) {
                // c3 holds a good list but comes after c2, so it is lost along with it.
                EXPECT_EQ(m.pins, (std::map<QString, QSet<QString>> { { u"c1"_s, setOf({ u"m1"_s, u"2"_s }) } }));
            } },
        { "group photos stop at the first value that is no object; metas skip it",
            { { u"velkani.group_avatars"_s, uR"({"g1":{"blobId":"b"},"g2":5,"g3":{"blobId":"c"}})"_s },
                { u"velkani.group_metas"_s, uR"({"g1":5,"g2":{"e":1}})"_s } },
            [](const RestoredMaps& m) {
                // g3 is a valid photo and is still missing, since g2 ended the restore. The metas
                // go on past their bad g1 and keep g2, so the two settings must not share one
                // rule.
                EXPECT_EQ(m.groups.avatars, (std::map<QString, Json> { { u"g1"_s, Json { { "blobId", "b" } } } }));
                EXPECT_EQ(m.groups.metas, (std::map<QString, Json> { { u"g2"_s, Json { { "e", 1 } } } }));
            } },
        { "a share list applies only when every item is an object",
            { { u"velkani.share_holders"_s, uR"([{"a":1},5])"_s }, { u"velkani.held_shares"_s, uR"([{"b":1}])"_s } },
            [](const RestoredMaps& m) {
                // One item that is no object makes the whole list unset, not shorter. The held
                // shares are still read, because the holders text was at least an array.
                EXPECT_FALSE(m.shares.holders);
                ASSERT_TRUE(m.shares.held);
                EXPECT_EQ(*m.shares.held, (std::vector<Json> { Json { { "b", 1 } } }));
            } },
        { "unreadable share holders leave the held shares unrestored",
            { { u"velkani.share_holders"_s, u"{}"_s }, { u"velkani.held_shares"_s, uR"([{"b":1}])"_s } },
            [](const RestoredMaps& m) {
                // Here the holders are an object and not an array, which ends the restore before
                // the held shares, even though those are well formed.
                EXPECT_FALSE(m.shares.holders);
                EXPECT_FALSE(m.shares.held);
            } },
    };
    for (const RestoreRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(restore(row.stored));
        // Every row reads through the same backend. Without this, the block flags of the first row
        // would still be stored when the later ones are restored.
        m_backend.entries().clear();
    }
}

} // namespace
} // namespace velkani
