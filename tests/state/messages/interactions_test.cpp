// Reactions, polls, payment marks and view-once items on the send road
// against the local relay: what changes in memory and in the real database,
// which controls the session layer is given to seal for the peer or the
// group's members, the ballot tokens checked against an HMAC computed here,
// and when a new poll turns sent.
#include "app/data/message_store.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/messages_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QMessageAuthenticationCode>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Each action is checked from three sides: inMemory() reads the loaded chat, storedMessage() reads
// the database row, and controlsFor() reads what was handed over to be sealed. Memory is mostly
// compared right after the call, while rows and controls arrive later and are therefore waited
// for.
class InteractionsTest : public SendRoadTest {
protected:
    Group& group() { return *chat(kGroupChat).group(); }
    // Reads the rows anew on each call, so a wait that repeats the expression can see a late
    // write. Tests that use -> on the result need the row to exist already.
    std::optional<Message> storedMessage(const QString& chatId, const QString& messageId)
    {
        for (const Message& message : storedIn(chatId)) {
            if (message.id() == messageId)
                return message;
        }
        return std::nullopt;
    }
    // Returns a copy, which does not follow later changes; call it again after every action. An
    // unknown id throws, so a lost message fails the test instead of comparing as an empty one.
    Message inMemory(const QString& chatId, const QString& messageId)
    {
        for (const Message& message : chat(chatId).messages()) {
            if (message.id() == messageId)
                return message;
        }
        throw std::logic_error("no such message");
    }
    // A poll the user creates in the group; the chat's last message.
    Message newPoll(bool anonymous, QStringList options = { u"red"_s, u"blue"_s, u"green"_s })
    {
        await(state().messages().createGroupPoll(
            chat(kGroupChat), u"Colour?"_s, std::move(options), anonymous, QString()));
        // The poll is picked up as the chat's last message. If creation were refused, this would
        // be some older message, which the check of the media kind below brings to light.
        const Message poll = last(kGroupChat);
        EXPECT_EQ(poll.mediaKind(), MediaKind::poll);
        return poll;
    }
    Json bodyOf(const QString& chatId, const QString& messageId)
    {
        // Parsing throws on text that is not JSON, so this suits only polls and pay requests with
        // a proper body.
        return Json::parse(inMemory(chatId, messageId).text().toStdString());
    }
    // The ballot token for the wire id, from the account's ballot key.
    QString expectedToken(const QString& wire)
    {
        const auto key = state().identity()->ballotKey();
        const QByteArray keyBytes(reinterpret_cast<const char*>(key.bytes().data()), qsizetype(key.bytes().size()));
        // The wire id is the HMAC message and the ballot key its key. The 32-byte result gives 43
        // base64url characters without padding, of which the first 22 are the token.
        const QByteArray mac = QMessageAuthenticationCode::hash(wire.toUtf8(), keyBytes, QCryptographicHash::Sha256);
        return QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            .left(22);
    }
};

TEST_F(InteractionsTest, the_same_emoji_twice_removes_the_reaction_and_sends_emoji_null)
{
    const Message mine = placeMine(kPeerChat, u"hello"_s);
    state().messages().react(chat(kPeerChat), mine, u"👍"_s);
    // Memory already holds the reaction when react() returns; the row is written afterwards, hence
    // the wait on the next line.
    EXPECT_EQ(inMemory(kPeerChat, mine.id()).reaction(), u"👍"_s);
    VELKANI_WAIT_EQ(storedMessage(kPeerChat, mine.id())->reaction(), std::optional<QString>(u"👍"_s));
    state().messages().react(chat(kPeerChat), inMemory(kPeerChat, mine.id()), u"👍"_s);
    EXPECT_EQ(inMemory(kPeerChat, mine.id()).reaction(), std::nullopt);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "react").size(), 2u);
    // Taken only after two controls are known to be there, since the lines below index both
    // entries.
    const auto sent = controlsFor(m_peer.id, "react");
    EXPECT_EQ(
        sent[0]["ctl"].dump(), Json({ { "op", "react" }, { "target", *mine.wireId() }, { "emoji", "👍" } }).dump());
    EXPECT_TRUE(sent[1]["ctl"]["emoji"].is_null());
    VELKANI_WAIT_EQ(storedMessage(kPeerChat, mine.id())->reaction(), std::nullopt);

    // In a group only my entry changes; every other member is told.
    const Message theirs
        = placeMine(kGroupChat, u"lunch"_s, [this](Message& m) { m.reactionsBy().insert(m_peer.id, u"❤"_s); });
    state().messages().react(chat(kGroupChat), theirs, u"👍"_s);
    const QMap<QString, QString> both { { m_peer.id, u"❤"_s }, { me(), u"👍"_s } };
    EXPECT_EQ(inMemory(kGroupChat, theirs.id()).reactionsBy(), both);
    // The copy passed here dates from before my first reaction, yet the call removes it: the
    // loaded message decides between adding and removing, not the argument.
    state().messages().react(chat(kGroupChat), theirs, u"👍"_s);
    const QMap<QString, QString> peerOnly { { m_peer.id, u"❤"_s } };
    EXPECT_EQ(inMemory(kGroupChat, theirs.id()).reactionsBy(), peerOnly);
    VELKANI_WAIT_EQ(storedMessage(kGroupChat, theirs.id())->reactionsBy(), peerOnly);
    for (const RelayPeer* member : { &m_peer, &m_other }) {
        // The peer already got two controls from the direct chat, so the group's two bring it to
        // four. The other member is only in the group and has two. The last two entries are thus
        // the group's pair for both.
        VELKANI_WAIT_EQ(controlsFor(member->id, "react").size(), member == &m_peer ? 4u : 2u);
        const auto controls = controlsFor(member->id, "react");
        EXPECT_EQ(controls[controls.size() - 2]["ctl"]["emoji"], "👍");
        EXPECT_TRUE(controls.back()["ctl"]["emoji"].is_null());
        EXPECT_EQ(controls.back()["grp"]["id"], "g1");
    }

    // A deleted message takes no reaction.
    const Message gone = placeMine(kPeerChat, u"gone"_s, [](Message& m) { m.setDeleted(true); });
    state().messages().react(chat(kPeerChat), gone, u"👍"_s);
    // A control that must not be sent cannot be waited for, so pending work is let run before the
    // count is compared.
    settle();
    EXPECT_EQ(inMemory(kPeerChat, gone.id()).reaction(), std::nullopt);
    EXPECT_EQ(controlsFor(m_peer.id, "react").size(), 4u);
}

TEST_F(InteractionsTest, a_poll_is_created_with_its_first_ten_trimmed_options_and_only_where_allowed)
{
    // Fourteen entries in all: "  one ", two blank ones and "2" to "12". The expected list ends at
    // "10", so blanks are dropped before the cut to ten; cutting first would end it at "8".
    QStringList twelve { u"  one "_s, QString(), u"   "_s };
    for (int i = 2; i <= 12; ++i)
        twelve.append(QString::number(i));
    const QString me = this->me();
    addOwnDevice();
    // Kept before the loop, because one row replaces the member list and the rows after it need
    // the full one back.
    const QStringList everyone = group().members();
    const struct {
        const char* name;
        QString question;
        QStringList options;
        QStringList admins;
        qint64 flags;
        // Without a value the row expects a refusal; otherwise these are the options expected in
        // the stored body and in the message sent.
        std::optional<Json> options10;
        bool ended = false;
        QStringList members = {};
    } rows[] = {
        { "blank question", u"   "_s, { u"a"_s, u"b"_s }, { me }, 0, std::nullopt },
        { "one letter and one blank", u"Q"_s, { u"a"_s, u"  "_s }, { me }, 0, std::nullopt },
        { "a member, only admins may", u"Q"_s, { u"a"_s, u"b"_s }, { m_peer.id }, 1, std::nullopt },
        { "the group has ended", u"Q"_s, { u"a"_s, u"b"_s }, { me }, 0, std::nullopt, true },
        { "no longer a member", u"Q"_s, { u"a"_s, u"b"_s }, { m_peer.id }, 0, std::nullopt, false,
            { m_peer.id, m_other.id } },
        { "a member, everyone may", u"Q"_s, { u"a"_s, u"b"_s }, { m_peer.id }, 0, Json { "a", "b" } },
        { "an admin, only admins may", u" Q "_s, twelve, { me }, 1,
            Json { "one", "2", "3", "4", "5", "6", "7", "8", "9", "10" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All four group properties are set again for every row, so that none carries over, such
        // as the ended mark into the row that follows it.
        group().setAdmins(row.admins);
        group().setFlags(row.flags);
        group().setEnded(row.ended);
        group().setMembers(row.members.isEmpty() ? everyone : row.members);
        // Emptied per row so that the count of exactly one text for the peer, and the check that a
        // refusal seals nothing, speak of this row alone.
        m_sealed.clear();
        const qsizetype before = chat(kGroupChat).messages().size();
        await(state().messages().createGroupPoll(chat(kGroupChat), row.question, row.options, false, u" Team "_s));
        settle();
        if (!row.options10) {
            EXPECT_EQ(chat(kGroupChat).messages().size(), before);
            EXPECT_TRUE(m_sealed.empty());
            continue;
        }
        const Message poll = last(kGroupChat);
        const Json body = Json::parse(poll.text().toStdString());
        EXPECT_EQ(body["o"], *row.options10);
        EXPECT_EQ(body["q"], "Q");
        EXPECT_EQ(body["n"], "Team");
        // My copy starts with an empty vote table. The exact comparison of the sent poll below has
        // only q, o and n, so that table stays here.
        EXPECT_EQ(body["v"], Json::object());
        ASSERT_EQ(textsFor(m_peer.id).size(), 1u);
        const Json sent = textsFor(m_peer.id).back();
        EXPECT_EQ(sent["mid"], poll.wireId()->toStdString());
        EXPECT_EQ(sent["h"], "sam");
        EXPECT_EQ(sent["poll"].dump(), Json({ { "q", "Q" }, { "o", *row.options10 }, { "n", "Team" } }).dump());
        EXPECT_EQ(sent["grp"]["id"], "g1");
        const auto copies = ownCopies();
        ASSERT_FALSE(copies.empty());
        // The members' message carries the "h" field, but the copy for my own devices must not.
        // The whole dump is searched, so the field is found at any depth.
        EXPECT_FALSE(copies.back().dump().find("\"h\":") != std::string::npos);
        VELKANI_WAIT_EQ(storedMessage(kGroupChat, poll.id()).has_value(), true);
    }
    // The last row is the accepted one with fourteen entries given, so the newest log line must
    // count the ten options kept.
    EXPECT_EQ(logged(u"group"_s, u"poll_create").back(),
        withIdsCut(Json { { "wire", *last(kGroupChat).wireId() }, { "opts", 10 } }).dump());
}

TEST_F(InteractionsTest, a_new_poll_shows_sent_only_once_the_relay_answered_for_the_members)
{
    // With the relay silent on these sends, the poll has no answer that could turn it sent.
    relay().live->answerLaneSends = false;
    const Message held = newPoll(false);
    VELKANI_WAIT_EQ(count(u"group"_s, u"poll_create"), 1u);
    // Once the creation is logged, remaining work gets its chance to change the status too early;
    // only then does "sending" prove anything.
    settle();
    EXPECT_EQ(inMemory(kGroupChat, held.id()).status(), MessageStatus::sending);
    relay().live->answerLaneSends = true;
    const Message answered = newPoll(false);
    VELKANI_WAIT_EQ(inMemory(kGroupChat, answered.id()).status(), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedMessage(kGroupChat, answered.id())->status(), MessageStatus::sent);
    // The answer to the second poll must not be credited to the first, which never got one.
    EXPECT_EQ(inMemory(kGroupChat, held.id()).status(), MessageStatus::sending);
}

TEST_F(InteractionsTest, voting_an_option_again_withdraws_and_another_option_replaces)
{
    const Message poll = newPoll(false);
    const QString wire = *poll.wireId();
    const Conversation& group = chat(kGroupChat);
    // Each row gives the option tapped, the "opt" value expected in the control and my vote
    // afterwards. A withdrawal travels as -1. The rows build on each other: 1 is chosen, 1 again
    // withdraws it, 0 is chosen, 2 replaces it, and the refused 5 and -1 leave 2 standing. For
    // refused rows the sent value is not looked at.
    const struct {
        int option;
        qint64 sent;
        std::optional<qint64> mine;
    } votes[] = { { 1, 1, 1 }, { 1, -1, std::nullopt }, { 0, 0, 0 }, { 2, 2, 2 }, { 5, 0, 2 }, { -1, 0, 2 } };
    size_t controls = 0;
    for (const auto& vote : votes) {
        SCOPED_TRACE(vote.option);
        // The screen's copy may be stale; the tallies in the state decide.
        await(state().messages().votePoll(group, poll, vote.option));
        // newPoll() gives three options by default, so only the indexes 0 to 2 count as votes.
        const bool refused = vote.option < 0 || vote.option >= 3;
        if (!refused)
            ++controls;
        VELKANI_WAIT_EQ(controlsFor(m_peer.id, "poll_vote").size(), controls);
        if (!refused) {
            EXPECT_EQ(controlsFor(m_peer.id, "poll_vote").back()["ctl"].dump(),
                Json({ { "op", "poll_vote" }, { "target", wire }, { "opt", vote.sent } }).dump());
        }
        // The open tally maps account id to option. A changed vote overwrites my entry, and a
        // withdrawal removes it, leaving an empty object.
        const Json tally = bodyOf(kGroupChat, poll.id())["v"];
        if (vote.mine)
            EXPECT_EQ(tally.dump(), Json({ { me().toStdString(), *vote.mine } }).dump());
        else
            EXPECT_EQ(tally, Json::object());
        // -1 stands for no vote, which keeps it apart from a vote for the first option, index 0.
        EXPECT_EQ(await(state().messages().myPollVote(inMemory(kGroupChat, poll.id()))), int(vote.mine.value_or(-1)));
    }
    const std::optional<Message> kept = storedMessage(kGroupChat, poll.id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(Json::parse(kept->text().toStdString())["v"].dump(), Json({ { me().toStdString(), 2 } }).dump());
    // A vote rewrites the body held in the message text, but must not make the poll look edited.
    EXPECT_FALSE(kept->edited());
    // Index 1 is the second vote, the withdrawal. The line says neither which option it was nor
    // who voted.
    EXPECT_EQ(logged(u"group"_s, u"poll_vote")[1], R"({"retract":true,"anon":false})");
}

TEST_F(InteractionsTest, anonymous_tallies_hold_only_ballot_tokens_different_per_poll)
{
    const Message first = newPoll(true);
    const Message second = newPoll(true);
    QStringList tokens;
    // Same voter and same option in both polls, so only the wire id can make the two tokens
    // differ.
    for (const Message& poll : { first, second }) {
        await(state().messages().votePoll(chat(kGroupChat), poll, 0));
        const QString expected = expectedToken(*poll.wireId());
        ASSERT_EQ(expected.size(), 22);
        // Anonymous polls count under "t" with the token as key, where open ones use "v" with the
        // account id.
        const Json tally = bodyOf(kGroupChat, poll.id())["t"];
        EXPECT_EQ(tally.dump(), Json({ { expected.toStdString(), 0 } }).dump());
        EXPECT_EQ(tally.dump().find(me().toStdString()), std::string::npos);
        EXPECT_EQ(await(state().messages()._ballotToken(*poll.wireId())), std::optional<QString>(expected));
        // The tally holds no account id, so my vote has to be found through the token; 0 is the
        // option voted for.
        EXPECT_EQ(await(state().messages().myPollVote(inMemory(kGroupChat, poll.id()))), 0);
        tokens.append(expected);
    }
    EXPECT_NE(tokens[0], tokens[1]);
    VELKANI_WAIT_EQ(controlsFor(m_other.id, "poll_vote").size(), 2u);
    EXPECT_EQ(controlsFor(m_other.id, "poll_vote")[1]["ctl"]["tok"], tokens[1].toStdString());
    // The poll sent to the members carries no tallies.
    for (const Json& text : textsFor(m_other.id)) {
        EXPECT_EQ(text["poll"]["a"], true);
        EXPECT_FALSE(text["poll"].contains("t"));
    }
}

TEST_F(InteractionsTest, marking_a_request_paid_twice_sends_one_pay_done)
{
    const Message request
        = placeMine(kPeerChat, uR"({"amt":"5","cur":"EUR"})"_s, [](Message& m) { m.setMediaKind(MediaKind::pay); });
    state().messages().markPaid(chat(kPeerChat), request);
    // The screen still holds the unpaid copy.
    state().messages().markPaid(chat(kPeerChat), request);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
    // Gives a wrongly sent second control time to appear before the count is compared again.
    settle();
    EXPECT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
    // The control names only its op and the request's wire id; the amount is not repeated.
    EXPECT_EQ(controlsFor(m_peer.id, "pay_done")[0]["ctl"].dump(),
        Json({ { "op", "pay_done" }, { "target", *request.wireId() } }).dump());
    EXPECT_EQ(bodyOf(kPeerChat, request.id())["paid"], true);
    VELKANI_WAIT_TRUE(storedMessage(kPeerChat, request.id())->text().contains(u"\"paid\":true"_s));
    EXPECT_EQ(logged(u"pay"_s, u"mark_paid_sent").size(), 1u);

    // A body that is not JSON stays as it is.
    const Message broken = placeMine(kPeerChat, u"not json"_s, [](Message& m) { m.setMediaKind(MediaKind::pay); });
    state().messages().markPaid(chat(kPeerChat), broken);
    settle();
    // The raw text is compared, since bodyOf() would throw on it. The unchanged count below shows
    // that no control went out either.
    EXPECT_EQ(inMemory(kPeerChat, broken.id()).text(), u"not json"_s);
    EXPECT_EQ(controlsFor(m_peer.id, "pay_done").size(), 1u);
}

TEST_F(InteractionsTest, burning_a_view_once_item_empties_it_once_and_tells_nobody)
{
    const QString path = m_home.filePath(u"once.bin"_s);
    // Used twice, so that the file exists again before the second burn. A failed ASSERT here
    // leaves only the lambda, not the test.
    const auto writeFile = [&path] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sealed");
    };
    writeFile();
    const Message item = placeMine(kPeerChat, u"caption"_s, [&path](Message& m) {
        m.setViewOnce(true);
        m.setMediaKind(MediaKind::image);
        m.setMediaPath(path);
        m.setMediaKey(u"key"_s);
    });
    // Cleared once, so the check at the end covers both burns: neither may seal anything.
    m_sealed.clear();
    state().messages().burnViewOnce(chat(kPeerChat), item);
    // Nothing is awaited: the emptied message and the removed file must both be there when the
    // call returns. Only the row may follow later.
    const Message burnt = inMemory(kPeerChat, item.id());
    EXPECT_TRUE(burnt.viewed());
    EXPECT_TRUE(burnt.text().isEmpty());
    EXPECT_EQ(burnt.mediaPath(), std::nullopt);
    EXPECT_EQ(burnt.mediaKey(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    VELKANI_WAIT_TRUE(storedMessage(kPeerChat, item.id())->viewed());
    // Has no wait of its own, so the emptied text must reach the row no later than the viewed
    // mark.
    EXPECT_TRUE(storedMessage(kPeerChat, item.id())->text().isEmpty());

    // The screen's stale copy still names the file: the second burn leaves it.
    writeFile();
    state().messages().burnViewOnce(chat(kPeerChat), item);
    settle();
    // The file survives because the loaded message is already burnt, although the argument still
    // has its old path.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(InteractionsTest, the_reveal_time_is_clamped_and_saved_and_copying_follows_bit_4)
{
    // The kept range is 0 to 3600: 5000 is cut to 3600, -3 is raised to 0 and 90 stays as given.
    const struct {
        qint64 asked;
        qint64 kept;
    } rows[] = { { 5000, 3600 }, { -3, 0 }, { 90, 90 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        await(state().messages().setViewOnceRevealSec(row.asked));
        EXPECT_EQ(state().settings().privacy.viewOnceRevealSec, row.kept);
        // Read straight after the await, so the setter may not complete before the value is saved.
        EXPECT_EQ(stored(u"view_once_reveal_sec"_s), std::optional<QString>(QString::number(row.kept)));
        EXPECT_EQ(logged(u"ui"_s, u"view_once_reveal_sec").back(), Json({ { "s", row.kept } }).dump());
    }
    Message message(u"m1"_s, false, u"x"_s, 0);
    // The comma expression sets the bits first and then passes the message on. In 0 to 3 the bit
    // of value 4 is clear.
    for (const qint64 perms : { 0, 1, 2, 3 })
        EXPECT_TRUE(MessagesFamily::canCopy((message.setPerms(perms), message))) << perms;
    // 4 has just that bit and 7 has the two lower ones as well: copying is refused either way.
    for (const qint64 perms : { 4, 7 })
        EXPECT_FALSE(MessagesFamily::canCopy((message.setPerms(perms), message))) << perms;
}

} // namespace
} // namespace velkani::test
