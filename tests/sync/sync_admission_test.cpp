// What one device takes of another's sync delta: the rule for one message
// over every case that refuses it, the manifest read past wrong shapes, and
// the admission of a whole delta into this device's chat and message ids
// with the media of refused messages marked for deletion.

#include "app/data/official_account.h"
#include "app/sync/sync_admission.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Passed in as the current time, so the expiry cases do not depend on the real clock.
constexpr qint64 kNow = 1'800'000'000'000;

// Both time limits are inclusive. A message expiring at kNow is refused and one expiring at kNow +
// 1 passes; one sent at kNow - 10 is refused when the chat was cleared at kNow - 10 and passes
// when it was cleared at kNow - 11.
TEST(SyncWanted, each_rule_refuses_or_lets_through)
{
    struct Row {
        const char* name;
        std::optional<qint64> cleared;
        qint64 expires;
        QSet<QString> held;
        std::optional<qint64> sent;
        QSet<QString> tombs;
        bool viewOnce;
        QString wire;
        bool wanted;
    };
    // The rows vary the first one, "plain", so a wrong answer points at a single rule. An expiry
    // of 0 means none, and a message without a sent time is not held against a clearing.
    const std::vector<Row> rows {
        { "plain", std::nullopt, 0, {}, kNow - 10, {}, false, u"w1"_s, true },
        { "no_wire_id", std::nullopt, 0, {}, kNow - 10, {}, false, QString(), false },
        { "view_once", std::nullopt, 0, {}, kNow - 10, {}, true, u"w1"_s, false },
        { "held", std::nullopt, 0, { u"w1"_s }, kNow - 10, {}, false, u"w1"_s, false },
        { "tombstoned", std::nullopt, 0, {}, kNow - 10, { u"w1"_s }, false, u"w1"_s, false },
        { "expired_now", std::nullopt, kNow, {}, kNow - 10, {}, false, u"w1"_s, false },
        { "expires_later", std::nullopt, kNow + 1, {}, kNow - 10, {}, false, u"w1"_s, true },
        { "exp_zero_never_expires", std::nullopt, 0, {}, 1, {}, false, u"w1"_s, true },
        { "cleared_at_sent_time", kNow - 10, 0, {}, kNow - 10, {}, false, u"w1"_s, false },
        { "cleared_after", kNow, 0, {}, kNow - 10, {}, false, u"w1"_s, false },
        { "cleared_before", kNow - 11, 0, {}, kNow - 10, {}, false, u"w1"_s, true },
        { "no_sent_time_not_cleared", kNow, 0, {}, std::nullopt, {}, false, u"w1"_s, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(syncWanted(row.cleared, row.expires, row.held, kNow, row.sent, row.tombs, row.viewOnce, row.wire),
            row.wanted);
    }
}

TEST(SyncPeerParse, reads_the_four_members_and_passes_over_wrong_shapes)
{
    // Wrong shapes cost just the entry they stand in: the chat "g:1" has text for a list and the
    // clearing of "a:y" has text for a time, so both vanish. The number 3 among the tombs is read
    // as the text "3".
    const SyncPeer peer = SyncPeer::parse(Json::parse(R"({"v":1,"dev":"d","chats":{"a:x":["w1","w2"],"g:1":"no"},
        "tomb":["w9",3],"cleared":{"a:x":5,"a:y":"late"},"rec":["r1"]})"));
    EXPECT_EQ(peer.chats.size(), 1u);
    EXPECT_EQ(peer.chats.at(u"a:x"_s), (QSet<QString> { u"w1"_s, u"w2"_s }));
    EXPECT_EQ(peer.tombs, (QSet<QString> { u"w9"_s, u"3"_s }));
    EXPECT_EQ(peer.cleared, (std::map<QString, qint64> { { u"a:x"_s, 5 } }));
    EXPECT_EQ(peer.recordings, QSet<QString> { u"r1"_s });
    // Here each member is the wrong container or type; parsing still succeeds and leaves the
    // members empty.
    const SyncPeer odd = SyncPeer::parse(Json::parse(R"({"chats":[1],"tomb":{},"cleared":[],"rec":"x"})"));
    EXPECT_TRUE(odd.chats.empty() && odd.tombs.isEmpty() && odd.cleared.empty() && odd.recordings.isEmpty());
}

class SyncAdmitTest : public ::testing::Test {
protected:
    // Chat ids and message ids draw on the same counter, so the numbers in the expected ids also
    // show the order in which they were handed out.
    SyncAdmitted admit(const Json& document, const SyncMediaPaths* media = nullptr)
    {
        return syncAdmit(
            document, m_local, media, [this] { return u"c"_s + QString::number(m_counter++); },
            [this] { return u"m"_s + QString::number(m_counter++); }, kNow);
    }
    static Json message(const char* id, const char* wire, Json extra = Json::object())
    {
        Json m { { "id", id }, { "w", wire }, { "t", kNow - 1000 } };
        // Values in `extra` replace the defaults of the same name, and "t" stays at kNow - 1000
        // unless overridden.
        m.update(extra);
        return m;
    }

    SyncLocalState m_local;
    qint64 m_counter = 7000;
};

// One document brings together the refusals, the merging of chats and the renaming of ids. The
// local state is set so that the contacts each meet a different rule.
TEST_F(SyncAdmitTest, admits_new_messages_under_fresh_local_ids_and_refuses_the_rest)
{
    m_local.localIds[u"a:ana"_s] = u"c1"_s;
    m_local.held[u"a:ana"_s] = { u"w-held"_s };
    m_local.tombs = { u"w-buried"_s };
    m_local.cleared[u"a:bo"_s] = kNow - 500;
    // An empty set still counts: the key alone says that this device has the group g:g1, while
    // g:g2 has no entry.
    m_local.held[u"g:g1"_s] = {};
    // x1 and x2 name the same account, x4 has no account at all, and the messages below also use
    // x9, which has no contact.
    const Json document = Json::parse(R"({"v":2,"handle":"me",
        "contacts":[{"id":"x1","account":"ana","nickname":"Ana"},{"id":"x2","account":"ana"},
          {"id":"x3","account":"bo"},{"id":"g:g1","account":null},{"id":"g:g2","account":null},{"id":"x4"}],
        "messages":{}})");
    Json full = document;
    // Of these seven, w-new and w-exp0 pass; the others are held, buried, view-once, expired or
    // without a wire id.
    full["messages"]["x1"] = Json::array({ message("a1", "w-new"), message("a2", "w-held"), message("a3", "w-buried"),
        message("a4", "w-once", { { "vo", true } }), message("a5", "w-exp", { { "exp", kNow - 1 } }),
        message("a6", "w-exp0", { { "exp", 0 } }), message("a7", "") });
    full["messages"]["x2"] = Json::array({ message("b1", "w-new"), message("b2", "w-other") });
    // The chat was cleared at kNow - 500, so the message sent at kNow - 600 goes and the one at
    // kNow - 400 stays, although its "t" is kNow - 1000: "sts" decides. The third has neither time
    // and passes.
    full["messages"]["x3"] = Json::array({ message("d1", "w-old", { { "sts", kNow - 600 } }),
        message("d2", "w-after", { { "sts", kNow - 400 } }), Json { { "id", "d3" }, { "w", "w-untimed" } } });
    full["messages"]["g:g1"] = Json::array({ message("e1", "w-group") });
    full["messages"]["g:g2"] = Json::array({ message("f1", "w-lacking"), message("f2", "w-lacking2") });
    full["messages"]["x4"] = Json::array({ message("h1", "w-nokey") });
    full["messages"]["x9"] = Json::array({ message("i1", "w-nocontact") });

    // a1 belongs to a message that is kept, a2 to one already held, and f1 to a group this device
    // lacks.
    const SyncMediaPaths media { { u"x1"_s, { { u"a1"_s, u"/m/a1"_s }, { u"a2"_s, u"/m/a2"_s } } },
        { u"g:g2"_s, { { u"f1"_s, u"/m/f1"_s } } } };
    const SyncAdmitted out = admit(full, &media);

    EXPECT_EQ(out.kept, 6) << "w-new, w-exp0, w-other, w-after, w-untimed, w-group";
    // Five from x1, one each from x2 and x3, two from g:g2, and one each from x4 and x9.
    EXPECT_EQ(out.dropped, 11);
    const Json& messages = out.document["messages"];
    ASSERT_TRUE(messages.contains("c1"));
    std::vector<std::string> wires;
    for (const Json& m : messages["c1"])
        wires.push_back(m["w"]);
    EXPECT_EQ(wires, (std::vector<std::string> { "w-new", "w-exp0", "w-other" }))
        << "two incoming chats of one local chat merged; a repeated wire id refused";
    EXPECT_EQ(messages["c1"][0]["id"], "m7000");
    EXPECT_EQ(messages["c1"][1]["id"], "m7001");
    // The three messages kept for c1 took 7000 to 7002, so the next chat gets 7003.
    EXPECT_EQ(messages["c7003"].size(), 2u) << "a chat without a local one gets a fresh c id from the same counter";
    EXPECT_EQ(messages["g:g1"].size(), 1u) << "a held group keeps its own id";
    EXPECT_FALSE(messages.contains("g:g2"));
    std::vector<std::string> contactIds;
    for (const Json& c : out.document["contacts"])
        contactIds.push_back(c["id"]);
    EXPECT_EQ(contactIds, (std::vector<std::string> { "c1", "c7003", "g:g1" }));
    EXPECT_EQ(out.document["contacts"][0]["nickname"], "Ana");
    EXPECT_EQ(out.document["handle"], "me") << "other members pass unchanged";
    // Kept media is filed under the new chat and message ids, no longer under a1 and x1.
    EXPECT_EQ(
        out.media, (std::map<QString, std::map<QString, QString>> { { u"c1"_s, { { u"m7000"_s, u"/m/a1"_s } } } }));
    // Files of refused messages are listed whether one message or its whole chat was refused. The
    // comparison includes the order.
    EXPECT_EQ(out.discard, (QStringList { u"/m/f1"_s, u"/m/a2"_s }));
}

// A chat left with no messages disappears with its contact. For "x" the sole message is already
// held; for "o" the account is the official one, and its message is refused although nothing is
// held, buried or cleared there.
TEST_F(SyncAdmitTest, the_official_chat_and_an_all_refused_chat_keep_nothing)
{
    m_local.held[u"a:ana"_s] = { u"w1"_s };
    Json document { { "contacts",
                        Json::array({ { { "id", "o" }, { "account", OfficialAccount::accountId().toStdString() } },
                            { { "id", "x" }, { "account", "ana" } } }) },
        { "messages",
            { { "o", Json::array({ message("o1", "w-o") }) }, { "x", Json::array({ message("x1", "w1") }) } } } };
    const SyncAdmitted out = admit(document);
    EXPECT_EQ(out.kept, 0);
    EXPECT_EQ(out.dropped, 2);
    EXPECT_TRUE(out.document["contacts"].empty());
    EXPECT_TRUE(out.document["messages"].empty());
}

// Unlike the peer's manifest, where odd entries are passed over, a delta with a single mistyped
// field is refused whole by an exception.
TEST_F(SyncAdmitTest, a_field_of_the_wrong_type_fails_the_admission)
{
    // Each row has one wrong type. The chat with the numeric account has an empty message list, so
    // the error can come from the contact alone.
    const std::vector<std::pair<const char*, Json>> rows {
        { "contacts_not_a_list", Json { { "contacts", Json::object() } } },
        { "account_not_text",
            Json { { "contacts", Json::array({ { { "id", "x" }, { "account", 5 } } }) },
                { "messages", { { "x", Json::array() } } } } },
        { "wire_not_text",
            Json { { "contacts", Json::array({ { { "id", "x" }, { "account", "a" } } }) },
                { "messages", { { "x", Json::array({ { { "id", "1" }, { "w", 5 } } }) } } } } },
        { "time_not_a_number",
            Json { { "contacts", Json::array({ { { "id", "x" }, { "account", "a" } } }) },
                { "messages", { { "x", Json::array({ { { "id", "1" }, { "w", "w" }, { "sts", "late" } } }) } } } } },
    };
    for (const auto& [name, document] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(admit(document), SyncAdmitError);
    }
}

} // namespace
} // namespace velkani
