// Group texts and signed group metadata against the local relay: what every
// member and the user's own devices get, in which key order, the signature
// checked over an encoding of the test's own, and when a text turns sent.
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"
#include "app/state/groups/group_meta_writer.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/send/group_send.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The canonical text as the receiving side must read it, written here from
// the format alone: no white space, keys sorted, minimal escapes.
std::string canonical(const Json& value)
{
    // Works by recursion, each value writing its own text and the containers joining the parts.
    // For example, {"e":3,"by":"x"} becomes {"by":"x","e":3}.
    switch (value.type()) {
    case Json::value_t::object: {
        // Json hands out its keys in the order they were inserted, which the tests below rely on,
        // so sorting has to be done here.
        std::vector<std::string> keys;
        for (const auto& [key, member] : value.items())
            keys.push_back(key);
        // UTF-16 order equals byte order for the keys metadata uses.
        std::sort(keys.begin(), keys.end());
        // A size above 1 means that something follows the opening brace, so each member but the
        // first gets a comma before it. Keys pass through canonical() as strings and get the same
        // escapes as values.
        std::string out = "{";
        for (const std::string& key : keys)
            out += (out.size() > 1 ? "," : "") + canonical(Json(key)) + ":" + canonical(value.at(key));
        return out + "}";
    }
    case Json::value_t::array: {
        // Items keep their order, unlike object keys: a different order of members or pins is a
        // different text and needs another signature.
        std::string out = "[";
        for (const Json& item : value)
            out += (out.size() > 1 ? "," : "") + canonical(item);
        return out + "]";
    }
    case Json::value_t::string: {
        std::string out = "\"";
        // The bytes must be unsigned. In UTF-8 the letter É is 0xC3 0x89, and as negative chars
        // both would fall below 0x20 and be escaped instead of copied.
        for (const unsigned char c : value.get<std::string>()) {
            static const std::map<unsigned char, std::string> shortForms { { '"', "\\\"" }, { '\\', "\\\\" },
                { '\b', "\\b" }, { '\t', "\\t" }, { '\n', "\\n" }, { '\f', "\\f" }, { '\r', "\\r" } };
            if (const auto it = shortForms.find(c); it != shortForms.end())
                out += it->second;
            else if (c < 0x20)
                out += QString::asprintf("\\u%04x", c).toStdString();
            else
                out += char(c);
        }
        return out + "\"";
    }
    // Numbers, booleans and null: dump() without an indent adds no white space to them.
    default:
        return value.dump();
    }
}

// Returns the keys in the order they are held, so comparing the result with a vector checks the
// order as well as the names.
std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, member] : map.items())
        keys.push_back(key);
    return keys;
}

class GroupSendTest : public SendRoadTest {
protected:
    // The id used inside payloads; kGroupChat names the conversation that holds this group.
    static inline const QString kGroupId = QStringLiteral("g1");

    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The peer's handle is known, the other member's is not.
        await(state().inbound().inboundLayer().learning.learnHandle(m_peer.id, u"pat"_s, false));
        // Gives the user's own copies a device to go to, which the tests count through "ss"
        // payloads.
        addOwnDevice();
        settle();
        // Drops whatever was sealed during set-up; settle() comes first so that late payloads are
        // dropped too.
        m_sealed.clear();
    }

    // Returns a reference into the loaded chat: writing through it changes the app's state at
    // once, while Group g = group() makes a separate copy.
    Group& group() { return *chat(kGroupChat).group(); }
    // Payloads the session layer sealed for `to` that carry `key`.
    std::vector<Json> sealedWith(const QString& to, const char* key) const
    {
        // The key tells the kinds of payload apart, such as "grp_meta" for members and "ss" for
        // own devices. The order of sealing is kept.
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == to && sealed.payload.contains(key))
                out.push_back(sealed.payload);
        }
        return out;
    }
    // Checks against the user's own signing key, so it suits metadata this user signed. Metadata
    // signed by the peer would not pass.
    bool verifies(const Json& meta, const std::string& sig)
    {
        const PublicKey32& key = state().identity()->signingKey();
        const QByteArray signature = QByteArray::fromBase64(QByteArray::fromStdString(sig));
        return ed25519Verify(key, bytesOf(QByteArray::fromStdString(canonical(meta))), bytesOf(signature));
    }
};

TEST_F(GroupSendTest, metadata_keeps_its_key_order_leaves_out_empty_keys_and_its_signature_verifies)
{
    // Key lists are written in wire order. Both rows share the first nine keys, and the four
    // optional ones follow in a fixed order when they are set.
    const struct {
        const char* name;
        std::function<void(Group&)> change;
        QString op;
        std::vector<std::string> keys;
    } rows[] = {
        { "nothing optional", [](Group&) {}, u"rename"_s,
            { "gid", "e", "name", "members", "admins", "op", "by", "hs", "desc" } },
        { "every optional key and a name beyond ASCII",
            [](Group& g) {
                g.setName(u"Équipe \"Ω\" 日本 🚀"_s);
                g.setDescription(u"line\nbreak\u0001"_s);
                g.setEnded(true);
                g.setPins({ u"w1-a"_s, u"w2-b"_s });
                g.setFlags(Group::kPollsAdminsOnlyBit);
                g.setEcho(EchoMeta(u"echo_one"_s, u"key-1"_s, { u"news"_s }));
            },
            u"dissolve"_s,
            { "gid", "e", "name", "members", "admins", "op", "by", "hs", "desc", "ended", "pins", "flags", "echo" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        // A copy takes the row's changes, so they reach the broadcast and not the chat.
        Group g = group();
        g.setEpoch(g.epoch() + 1);
        row.change(g);
        // The epoch alone goes back to the chat. The group starts at epoch 3, so the rows
        // broadcast 4 and 5, and the second row does not inherit the first row's changes.
        group().setEpoch(g.epoch());
        await(state().send()._broadcastGroupMeta(g, row.op));

        for (const RelayPeer* member : { &m_peer, &m_other }) {
            const auto sent = sealedWith(member->id, "grp_meta");
            ASSERT_EQ(sent.size(), 1u);
            const Json& message = sent[0];
            EXPECT_EQ(keysOf(message), (std::vector<std::string> { "grp", "grp_meta", "sig", "h" }));
            // Comparing dumped text also fixes the order of the keys.
            EXPECT_EQ(message["grp"].dump(), Json({ { "id", "g1" }, { "e", g.epoch() } }).dump());
            EXPECT_EQ(message["h"], "sam");
            const Json& meta = message["grp_meta"];
            EXPECT_EQ(keysOf(meta), row.keys);
            EXPECT_EQ(meta["gid"], "g1");
            EXPECT_EQ(meta["e"], g.epoch());
            // Converted back from UTF-8 before comparing, so the name beyond ASCII must survive
            // the trip unchanged.
            EXPECT_EQ(qstr(meta["name"].get<std::string>()), g.name());
            EXPECT_EQ(meta["members"].dump(), Json({ me(), m_peer.id, m_other.id }).dump());
            EXPECT_EQ(meta["op"], row.op.toStdString());
            EXPECT_EQ(meta["by"], me().toStdString());
            EXPECT_EQ(meta["hs"].size(), 2u) << "a member without a known handle is left out";
            EXPECT_EQ(meta["hs"].value(me().toStdString(), std::string()), "sam");
            EXPECT_EQ(meta["hs"].value(m_peer.id.toStdString(), std::string()), "pat");
            // Uses the test's own encoder, while the check after it uses the app's verifier. An
            // encoding error shared by the app's signer and verifier would still fail here.
            EXPECT_TRUE(verifies(meta, message["sig"].get<std::string>()));
            // The receiving side reads the same bytes the sender signed.
            EXPECT_TRUE(await(state().groups().metadata().verify(
                m_peer.id, kGroupId, g.epoch(), meta, qstr(message["sig"].get<std::string>()))));
            // Raises the epoch by one and keeps the old signature. This must fail, or the
            // successful check above would prove nothing.
            Json tampered = meta;
            tampered["e"] = g.epoch() + 1;
            EXPECT_FALSE(verifies(tampered, message["sig"].get<std::string>()));
        }
        // The user's own devices get the same version under "meta".
        const auto copies = sealedWith(me(), "ss");
        // Payloads for own devices are sealed to the user's own id and nest their content under
        // "ss".
        ASSERT_EQ(copies.size(), 1u);
        const Json& copy = copies[0]["ss"];
        EXPECT_EQ(keysOf(copy), (std::vector<std::string> { "to", "grp", "meta", "sig" }));
        // Metadata and signature must equal what the peer got, so a single signed version goes to
        // members and own devices alike.
        const Json sentMeta = sealedWith(m_peer.id, "grp_meta")[0];
        EXPECT_EQ(copy["meta"].dump(), sentMeta["grp_meta"].dump());
        EXPECT_EQ(copy["sig"], sentMeta["sig"]);
        // Remembered as the newest signed version of the group.
        const Json& remembered = state().groups().metadata().remembered().at(kGroupId);
        // Held under the group id, with the epoch and signature that were just sent.
        EXPECT_EQ(remembered["e"], g.epoch());
        EXPECT_EQ(remembered["sig"], sentMeta["sig"]);
        // The log grows over both rows, so the last entry belongs to this one. "to" counts the two
        // other members and not the user's own copy.
        EXPECT_EQ(logged(u"group"_s, u"meta_sent").back(),
            Json({ { "op", row.op }, { "to", 2 }, { "e", g.epoch() } }).dump());
    }
}

TEST_F(GroupSendTest, a_broadcast_after_another_admin_changed_the_photo_carries_that_photo)
{
    // The peer, an admin too, sets a photo; its signed metadata reaches the
    // adoption the running app composes.
    group().setAdmins({ me(), m_peer.id });
    // Copied after the admins were set, so the peer's metadata names the peer as an admin.
    Group changed = group();
    changed.setEpoch(changed.epoch() + 1);
    const Json photo { { "blobId", "0123456789abcdef0123456789abcdef" }, { "key", "a2V5LW9mLXRoZS1waG90bw==" },
        { "contentType", "image/jpeg" } };
    // Signed with the peer's identity and naming the peer in "by", to match the sender passed to
    // adopt() below.
    const Json message = groupMetaMessage(
        changed, GroupMetaChange { .op = u"avatar"_s, .by = m_peer.id, .avatar = photo }, &*m_peer.identity);
    await(state().groups().adoption().adopt(
        m_peer.id, kGroupId, changed.epoch(), message["grp_meta"], qstr(message["sig"].get<std::string>())));
    // Stops here if the change was refused; otherwise the missing photo further down would be
    // blamed on the broadcast.
    ASSERT_EQ(group().epoch(), changed.epoch()) << "the change was adopted";

    // The user's next change goes out with the photo the peer set.
    m_sealed.clear();
    // Copied after the adoption, so the epoch goes one above the peer's: 3 at the start, 4 for the
    // photo, 5 for the new name.
    Group renamed = group();
    renamed.setEpoch(renamed.epoch() + 1);
    renamed.setName(u"Team two"_s);
    // The chat takes the new name and epoch before the broadcast, so state and message describe
    // the same version.
    group() = renamed;
    await(state().send()._broadcastGroupMeta(renamed, u"rename"_s));
    for (const RelayPeer* member : { &m_peer, &m_other }) {
        const auto sent = sealedWith(member->id, "grp_meta");
        ASSERT_EQ(sent.size(), 1u);
        // The test passes no photo to the broadcast, so "av" has to come from the adopted
        // metadata. If the key is absent, value() yields null and the comparison fails without
        // throwing.
        EXPECT_EQ(sent[0]["grp_meta"].value("av", Json()).dump(), photo.dump());
    }
}

TEST_F(GroupSendTest, a_removed_member_is_reached_once_through_also_to_and_members_are_not_repeated)
{
    // Only this copy loses the member; the chat's own group stays as it was.
    Group g = group();
    g.setMembers({ me(), m_peer.id });
    g.setEpoch(g.epoch() + 1);
    // The extra recipients name the removed member twice, a remaining member and the user. Once
    // repeats are dropped, two others are left: the peer and the removed member.
    await(state().send()._broadcastGroupMeta(g, u"remove"_s, { m_other.id, m_peer.id, me(), m_other.id }));
    EXPECT_EQ(sealedWith(m_peer.id, "grp_meta").size(), 1u);
    ASSERT_EQ(sealedWith(m_other.id, "grp_meta").size(), 1u);
    // The removed member gets the new member list, from which they are missing.
    EXPECT_EQ(sealedWith(m_other.id, "grp_meta")[0]["grp_meta"]["members"].dump(), Json({ me(), m_peer.id }).dump());
    // Two recipients, and epoch 4 because the fixture's group stands at 3.
    EXPECT_EQ(logged(u"group"_s, u"meta_sent"), std::vector<std::string> { R"({"op":"remove","to":2,"e":4})" });
}

TEST_F(GroupSendTest, a_text_reaches_every_other_member_in_order_and_the_own_copy_drops_handle_and_lifetime)
{
    // The ordinary row must come first: setEcho() below changes the chat's own group, and nothing
    // takes it back between rows.
    const struct {
        const char* name;
        bool echo;
        std::optional<QString> echoParent;
    } rows[] = {
        { "an ordinary group", false, std::nullopt },
        { "an Echo post", true, std::nullopt },
        { "a reply in an Echo thread", true, u"w7-parent"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        if (row.echo)
            group().setEcho(EchoMeta(u"echo_one"_s, u"key-1"_s));
        // Counted before sending, since the log keeps the entries of earlier rows.
        const size_t sends = count(u"group"_s, u"send");
        // The wire id comes back before the fan-out has to be finished, so the test waits for one
        // more "send" entry before it looks at payloads.
        const std::optional<QString> wire
            = state().send()._sendGroupText(chat(kGroupChat), QString::fromLatin1(row.name),
                SendOptions { .msgTtlSec = 30, .replyToText = u"r"_s, .replyToWire = u"w0-x"_s }, row.echoParent);
        ASSERT_TRUE(wire.has_value());
        VELKANI_WAIT_EQ(count(u"group"_s, u"send"), sends + 1);
        const Message message = last(kGroupChat);
        EXPECT_EQ(message.wireId(), wire);
        // The tag must be present and not empty for Echo posts, and missing or empty for ordinary
        // texts.
        EXPECT_EQ(row.echo, message.echoTag().has_value() && !message.echoTag()->isEmpty());

        // Built in wire order, because the dumps are compared as text: "en" and "ep" come after
        // "ttl" when they are present, and "sts" closes the payload.
        Json expected { { "grp", { { "id", "g1" }, { "e", 3 } } }, { "mid", *wire }, { "text", row.name },
            { "reply", "r" }, { "rw", "w0-x" }, { "h", "sam" }, { "ttl", 30 } };
        if (row.echo)
            expected["en"] = *message.echoTag();
        if (row.echoParent)
            expected["ep"] = *row.echoParent;
        // The payload carries the time of the sender's own message, so both sides hold the same
        // one.
        expected["sts"] = message.t();
        for (const RelayPeer* member : { &m_peer, &m_other }) {
            // m_sealed was emptied for this row, so exactly one text per member also rules out
            // repeated sends.
            ASSERT_EQ(textsFor(member->id).size(), 1u);
            EXPECT_EQ(textsFor(member->id)[0].dump(), expected.dump());
        }
        // The own copy starts with "to", then takes the members' keys in the same order without
        // "h" and "ttl".
        Json copy { { "to", "" } };
        for (const auto& [key, value] : expected.items()) {
            if (key != "h" && key != "ttl")
                copy[key] = value;
        }
        ASSERT_EQ(ownCopies().size(), 1u);
        EXPECT_EQ(ownCopies()[0]["ss"].dump(), copy.dump());
        // The status changes after the fan-out, and the loaded message and its row are waited for
        // one after the other.
        VELKANI_WAIT_EQ(last(kGroupChat).status(), MessageStatus::sent);
        VELKANI_WAIT_EQ(storedIn(kGroupChat).back().status(), MessageStatus::sent);
        EXPECT_EQ(Json::parse(logged(u"group"_s, u"send").back())["to"], 2);
    }
}

TEST_F(GroupSendTest, a_text_stays_sending_until_the_relay_took_its_items)
{
    // The relay now leaves lane sends unanswered, so the sender gets no word that its items were
    // taken.
    relay().live->answerLaneSends = false;
    const std::optional<QString> wire = state().send().sendMessage(chat(kGroupChat), u"held"_s);
    ASSERT_TRUE(wire.has_value()) << "the chat's send road takes the group sender";
    VELKANI_WAIT_EQ(count(u"group"_s, u"send"), 1u);
    EXPECT_EQ(ownCopies().size(), 1u) << "the copy goes whatever the fan-out reached";
    // Gives a wrong change to sent the time to show itself; checked straight away, the status
    // could still be sending by chance.
    settle();
    EXPECT_EQ(last(kGroupChat).status(), MessageStatus::sending);
    // The text must be in the database while it is still unsent, with the status it has in the
    // chat.
    VELKANI_WAIT_EQ(storedIn(kGroupChat).size(), qsizetype(1));
    EXPECT_EQ(storedIn(kGroupChat).back().status(), MessageStatus::sending);
}

TEST_F(GroupSendTest, outside_the_group_or_after_its_end_a_text_leaves_only_a_notice)
{
    const struct {
        const char* name;
        std::function<void(Group&)> change;
        QString notice;
    } rows[] = {
        { "ended", [](Group& g) { g.setEnded(true); }, GroupSend::kEndedNotice },
        { "no longer a member",
            [this](Group& g) {
                g.setMembers({ m_peer.id, m_other.id });
            },
            GroupSend::kNotMemberNotice },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // row.change() works on the chat's own group, so this copy is put back at the end of the
        // row. Otherwise the second row would also run on an ended group.
        Group before = group();
        row.change(group());
        // An empty result means that no wire id was handed out, so there is no message a caller
        // could follow.
        EXPECT_FALSE(state().send().sendMessage(chat(kGroupChat), u"anyone?"_s).has_value());
        const Message notice = last(kGroupChat);
        EXPECT_EQ(notice.text(), row.notice);
        EXPECT_TRUE(notice.system());
        // A notice has no wire id, the name under which a text is known to members.
        EXPECT_FALSE(notice.wireId().has_value());
        group() = before;
    }
    // Lets any send that was started by mistake reach the session layer before the checks that
    // nothing was sent.
    settle();
    // Holds for both rows together, as m_sealed was last emptied in SetUp().
    EXPECT_TRUE(m_sealed.empty());
    EXPECT_EQ(count(u"group"_s, u"send"), 0u);
    // The refused text must not stay in the database either; rows of other texts are allowed.
    for (const Message& stored : storedIn(kGroupChat))
        EXPECT_NE(stored.text(), u"anyone?"_s);
}

} // namespace
} // namespace velkani::test
