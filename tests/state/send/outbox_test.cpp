// The outbox against the local relay on the manual clock: the flush of
// messages left sending and what each kind carries when it goes again, the
// redrive of messages still only sent with its quiet tries, the stale
// peer's refresh and the end of the relay's retention, and the manual
// resend of a text the relay can no longer deliver.
#include "app/data/message_store.h"
#include "app/net/relay/relay_retention.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Fixture for messages that did not go through the send road: placeOwn plants them in the loaded
// chat and in the store with a chosen status and age, so a test can start from any point of a
// message's life. statusOf then reads the loaded chat and storedStatusOf the store, because a
// status change has to reach both.
class OutboxTest : public SendRoadTest {
protected:
    // The user's message in the chat, shown and stored, with a wire id.
    Message placeOwn(const QString& chatId, const QString& text, MessageStatus status, qint64 ageMs,
        const std::function<void(Message&)>& shape = {})
    {
        // The age is taken off the manual clock, so 19'000 puts the message's time 19 seconds back
        // and it stays exactly that old until a test moves the clock.
        Message message(state().ids().nextLocalId(u"m"), true, text, m_clock.nowMs() - ageMs);
        message.setWireId(state().send()._newWireId());
        message.setStatus(status);
        // Runs after the defaults and before both copies are made, so it may override them, and
        // the chat and the store hold the same message.
        if (shape)
            shape(message);
        // The insert is awaited, so the row exists once the helper returns. A failed insert is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        state().placement().placeMessage(chat(chatId), message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(chatId, message)));
        return message;
    }
    // Throws when the id is missing, since any default status could make a comparison pass by
    // accident.
    MessageStatus statusOf(const QString& chatId, const QString& messageId)
    {
        for (const Message& message : chat(chatId).messages()) {
            if (message.id() == messageId)
                return message.status();
        }
        throw std::logic_error("no such message");
    }
    // The same lookup on the rows read back from the store, for changes that must outlive the
    // loaded chat.
    MessageStatus storedStatusOf(const QString& chatId, const QString& messageId)
    {
        for (const Message& message : storedIn(chatId)) {
            if (message.id() == messageId)
                return message.status();
        }
        throw std::logic_error("no such stored message");
    }
    // The wake class of every item the relay keeps for the account.
    std::vector<std::string> wakesFor(const QString& account) const
    {
        std::vector<std::string> out;
        for (const Json& item : relayItems(account))
            out.push_back(item.value("wake", std::string()));
        return out;
    }
    std::vector<std::string> redrives() const { return logged(u"msg"_s, u"redrive"); }
    // Builds the expected log line. Account and wire id are cut to their first six characters as
    // in the log, and the result is compared as text, so the spelling and the type of each value
    // count too. The message must have a wire id.
    static std::string redriveLine(
        const QString& peer, const Message& message, int attempt, qint64 ageSec, const char* wake)
    {
        return Json {
            { "to", peer.left(6) }, { "wire", message.wireId()->left(6) }, { "try", attempt }, { "age_s", ageSec },
            { "wake", wake }
        }.dump();
    }
};

// Message ages are in milliseconds while the log's age_s is in seconds: 19 * kSecond is 19'000 and
// is logged as 19.
constexpr qint64 kSecond = 1000;

TEST_F(OutboxTest, a_text_the_relay_never_took_is_resent_once_at_the_join_and_turns_sent_on_the_answer)
{
    // The lane takes the item but never answers: the text stays sending.
    relay().live->answerLaneSends = false;
    const std::optional<QString> wire = state().send().sendMessage(chat(kTimedChat), u"while away"_s);
    ASSERT_TRUE(wire);
    // Proves that the first send got as far as a sealed item; without this wait the text could
    // still be sending merely because nothing had left yet.
    VELKANI_WAIT_EQ(sealedWith(*wire).size(), 1u);
    const Message sending = last(kTimedChat);
    // Gives a late status change time to happen, so that the next check means something.
    settle();
    EXPECT_EQ(statusOf(kTimedChat, sending.id()), MessageStatus::sending);

    // Has to be on before the rejoin, or the resend would go unanswered as well and the text would
    // stay sending.
    relay().live->answerLaneSends = true;
    rejoin();
    VELKANI_WAIT_EQ(statusOf(kTimedChat, sending.id()), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedStatusOf(kTimedChat, sending.id()), MessageStatus::sent);
    // One item from the first send and one from the flush. Both are found under the same wire id,
    // so the resend keeps the id instead of making a new message.
    EXPECT_EQ(sealedWith(*wire).size(), 2u);
    EXPECT_EQ(logged(u"msg"_s, u"outbox_flushed"), std::vector<std::string> { R"({"count":1})" });
    // A second flush finds nothing left sending.
    await(state().send()._flushOutbox());
    // Still two: the answered text is no longer sending, so the flush passes it over.
    EXPECT_EQ(sealedWith(*wire).size(), 2u);
}

TEST_F(OutboxTest, a_second_flush_while_one_runs_does_nothing)
{
    const Message message = placeOwn(kPeerChat, u"queued"_s, MessageStatus::sending, 5 * kSecond);
    // Held without awaiting, so the first flush is still open when the second one starts. The next
    // line shows that the flag is already set when the call returns.
    auto first = state().send()._flushOutbox();
    EXPECT_TRUE(state().send().outbox().flushing());
    // This call returns while the first flush is pending. If it did its own pass, the one message
    // would be sealed twice and the count of 1 below would fail.
    await(state().send()._flushOutbox());
    await(std::move(first));
    EXPECT_FALSE(state().send().outbox().flushing());
    EXPECT_EQ(sealedWith(*message.wireId()).size(), 1u);
    EXPECT_EQ(statusOf(kPeerChat, message.id()), MessageStatus::sent);
}

TEST_F(OutboxTest, an_album_of_five_still_sending_wakes_the_peer_once_per_flush)
{
    // The session with the peer is open first, so only the album's items follow.
    state().send().sendMessage(chat(kPeerChat), u"hi"_s);
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    settle();
    for (qint64 index = 0; index < 5; ++index) {
        // The ages run 10, 9, 8, 7 and 6 seconds, so the order by time is also the order in the
        // album, and the text placed afterwards, 1 second old, is the newest.
        placeOwn(kPeerChat, QString(), MessageStatus::sending, (10 - index) * kSecond, [index](Message& message) {
            message.setMediaKind(MediaKind::image);
            message.setAlbumId(u"album1"_s);
            message.setAlbumIdx(index);
            message.setAlbumN(5);
            // Key, path and blob id stand for a finished upload, so the flush has something to
            // send; a photo without them is not sent again, as a row of the next test shows.
            message.setMediaKey(u"k"_s);
            message.setMediaPath(u"/sealed/img"_s);
            message.setBlobId(u"blob-%1"_s.arg(index));
        });
    }
    placeOwn(kPeerChat, u"and a text"_s, MessageStatus::sending, 1 * kSecond);
    // Opening the session has already left items for the peer, so only what comes after this count
    // belongs to the flush.
    const size_t before = wakesFor(m_peer.id).size();
    await(state().send()._flushOutbox());
    VELKANI_WAIT_EQ(wakesFor(m_peer.id).size(), before + 6);
    std::vector<std::string> wakes = wakesFor(m_peer.id);
    // Drops the earlier items and leaves the six of this flush in the order the relay keeps them.
    wakes.erase(wakes.begin(), wakes.begin() + static_cast<std::ptrdiff_t>(before));
    // The first photo wakes the peer and the other four of the album go quietly. The text is not
    // part of the album, so it wakes the peer again.
    EXPECT_EQ(wakes, (std::vector<std::string> { "msg", "none", "none", "none", "none", "msg" }));
    // The count covers messages, not wakes: five photos and one text.
    EXPECT_EQ(logged(u"msg"_s, u"outbox_flushed"), std::vector<std::string> { R"({"count":6})" });
}

TEST_F(OutboxTest, each_kind_goes_again_with_its_own_payload_or_not_at_all)
{
    // One second back, the same moment as the time of the messages placed below, so no lifetime is
    // left by either measure.
    const qint64 past = m_clock.nowMs() - kSecond;
    struct Row {
        const char* name;
        bool group;
        MediaKind kind;
        QString text;
        // 0 means that the message has no lifetime, and its payload then carries no "ttl".
        qint64 expiresAt = 0;
        // False stands for two things checked below: the call returns false, and nothing is sealed
        // under the message's wire id.
        bool resent = true;
        // One-to-one: the members between "mid" and "sts", then those after
        // "sts"; a group copy has {"grp", "h", "sts", "mid"}, then `after`.
        Json before = Json::object();
        Json after = Json::object();
    };
    // The rows show that payloads are rebuilt from the stored text, not copied. The pay request
    // loses its unknown "x", the poll drops "a" when it is false but keeps "n", and "1.5,2"
    // becomes the numbers 1.5 and 2.0. A lifetime that has run out goes as "ttl" 1, not as 0 or
    // less. Some kinds fit one sort of chat only: a poll needs a group and a pay request a single
    // peer.
    const Row rows[] = {
        { "a text whose lifetime ran out", false, MediaKind::none, u"late"_s, past, true,
            Json { { "text", "late" }, { "h", kHandle }, { "ttl", 1 } } },
        { "a location that ran out", false, MediaKind::location, u"1.5,2"_s, past, true,
            Json { { "h", kHandle }, { "ttl", 1 } }, Json { { "loc", { { "lat", 1.5 }, { "lon", 2.0 } } } } },
        { "a location that does not parse", false, MediaKind::location, u"north,2"_s, 0, false },
        { "a pay request", false, MediaKind::pay, uR"({"vpa":"a@bank","am":"12.5","note":"lunch","x":1})"_s, 0, true,
            Json { { "h", kHandle } },
            Json { { "pay", { { "vpa", "a@bank" }, { "am", "12.5" }, { "note", "lunch" } } } } },
        { "a pay request that is no object", false, MediaKind::pay, u"12.5"_s, 0, false },
        { "a contact card", false, MediaKind::contact, uR"({"acc":"acc-9","label":"Robin"})"_s, 0, true,
            Json { { "h", kHandle } }, Json { { "cshare", { { "acc", "acc-9" }, { "label", "Robin" } } } } },
        { "an expression", false, MediaKind::expression, uR"({"p":"party","t":"wave_2","i":"ada"})"_s, 0, true,
            Json { { "h", kHandle } }, Json { { "mm", { { "p", "party" }, { "t", "wave_2" }, { "i", "ada" } } } } },
        { "an expression whose reference is malformed", false, MediaKind::expression,
            uR"({"p":"Party!","t":"wave","i":"ada"})"_s, 0, false },
        { "a group expression", true, MediaKind::expression, uR"({"p":"party","t":"wave","i":"kim"})"_s, 0, true,
            Json::object(), Json { { "mm", { { "p", "party" }, { "t", "wave" }, { "i", "kim" } } } } },
        { "a one-to-one poll", false, MediaKind::poll, uR"({"q":"Lunch?","o":["yes","no"]})"_s, 0, false },
        { "a photo without its file", false, MediaKind::image, QString(), 0, false },
        { "a group poll", true, MediaKind::poll, uR"({"q":"Lunch?","o":["yes","no"],"a":false,"n":2})"_s, 0, true,
            Json::object(), Json { { "poll", { { "q", "Lunch?" }, { "o", { "yes", "no" } }, { "n", 2 } } } } },
        { "a group pay request", true, MediaKind::pay, uR"({"vpa":"a@bank","am":"1"})"_s, 0, false },
        { "a blank group text", true, MediaKind::none, u"  "_s, 0, false },
    };
    // The resend and the expected payload use this same copy, so the group id and epoch in both
    // agree.
    const Group group = *chat(kGroupChat).group();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString chatId = row.group ? kGroupChat : kPeerChat;
        const Message message = placeOwn(chatId, row.text, MessageStatus::sending, kSecond, [&row](Message& m) {
            m.setMediaKind(row.kind);
            m.setExpiresAt(row.expiresAt);
        });
        // Calls the outbox directly instead of flushing, because the flush would hide which
        // message was refused.
        const bool resent = row.group
            ? await(state().send().outbox().resendGroupPending(chat(chatId), group, me(), message, u"msg"_s))
            : await(state().send().outbox().resendPending(chat(chatId), m_peer.id, message, u"msg"_s));
        EXPECT_EQ(resent, row.resent);
        // Each row's message has a fresh wire id, so items sealed for earlier rows do not show up
        // here.
        const std::vector<Json> sealed = sealedWith(*message.wireId());
        if (!row.resent) {
            EXPECT_TRUE(sealed.empty());
            continue;
        }
        // Every group copy carries the handle, so it belongs to the base here; one-to-one rows
        // list it in `before`, because the text, where there is one, comes ahead of it.
        Json expected = row.group ? Json { { "grp", { { "id", group.id() }, { "e", group.epoch() } } },
            { "h", kHandle }, { "sts", message.t() }, { "mid", *message.wireId() } }
                                  : Json { { "mid", *message.wireId() } };
        for (const auto& [key, value] : row.before.items())
            expected[key] = value;
        // The message's own time, not the time of the resend. It is added between the two parts to
        // keep the member order described at Row.
        expected["sts"] = message.t();
        for (const auto& [key, value] : row.after.items())
            expected[key] = value;
        // A group copy goes to each other member.
        ASSERT_EQ(sealed.size(), row.group ? 2u : 1u);
        // Compared as text, so an extra member or a number written another way fails too. In a
        // group both members get the same payload.
        for (const Json& payload : sealed)
            EXPECT_EQ(payload.dump(), expected.dump());
    }
}

TEST_F(OutboxTest, an_expression_of_my_own_face_brings_my_face_card_to_the_peer_first)
{
    // The two calls differ only in the "i" of the reference, so a change in faceAudience can come
    // from nothing else.
    const auto resend = [this](const QString& ref) {
        const Message message = placeOwn(
            kPeerChat, ref, MessageStatus::sending, kSecond, [](Message& m) { m.setMediaKind(MediaKind::expression); });
        return await(state().send().outbox().resendPending(chat(kPeerChat), m_peer.id, message, u"msg"_s));
    };
    // This has to run before the "self" case: once the peer is in faceAudience, its absence can no
    // longer be checked.
    EXPECT_TRUE(resend(uR"({"p":"party","t":"wave","i":"ada"})"_s));
    EXPECT_FALSE(state().collections().faceAudience.contains(m_peer.id)) << "another face needs no card of mine";
    EXPECT_TRUE(resend(uR"({"p":"party","t":"wave","i":"self"})"_s));
    EXPECT_TRUE(state().collections().faceAudience.contains(m_peer.id));
}

TEST_F(OutboxTest, a_young_text_waits_for_the_periodic_redrive_but_not_for_a_device_change_of_its_peer)
{
    // At 19 seconds the text is too young for the plain call below, which neither seals nor logs
    // anything for it.
    const Message message = placeOwn(kPeerChat, u"are you there"_s, MessageStatus::sent, 19 * kSecond);
    await(state().send()._redriveUndelivered());
    EXPECT_TRUE(sealedWith(*message.wireId()).empty());
    EXPECT_TRUE(redrives().empty());

    // The same redrive with 0 as its first argument and limited to this peer: now the 19 seconds
    // no longer hold the text back, and this counts as its first try.
    await(state().send()._redriveUndelivered(0, m_peer.id));
    EXPECT_EQ(redrives(), std::vector<std::string> { redriveLine(m_peer.id, message, 1, 19, "none") });
    EXPECT_EQ(sealedWith(*message.wireId()).size(), 1u);
    EXPECT_EQ(statusOf(kPeerChat, message.id()), MessageStatus::sent) << "only the peer's receipt changes it";
    EXPECT_EQ(logged(u"msg"_s, u"redrive_done"), std::vector<std::string> { R"({"n":1})" });

    // The periodic timer takes it once it is old enough.
    advanceLive(std::chrono::seconds(45));
    // The try count carries over between the two ways in: the timer's round is logged as try 2, at
    // an age of 19 + 45 = 64 seconds.
    VELKANI_WAIT_EQ(redrives().size(), 2u);
    EXPECT_EQ(redrives()[1], redriveLine(m_peer.id, message, 2, 64, "none"));
}

TEST_F(OutboxTest, the_fourth_try_refreshes_the_stale_peer_and_wakes_it_while_its_next_message_waits)
{
    const Message first = placeOwn(kPeerChat, u"one"_s, MessageStatus::sent, 40 * kSecond);
    const Message second = placeOwn(kPeerChat, u"two"_s, MessageStatus::sent, 30 * kSecond);
    // Uses up the quiet tries of both messages, so that the next round is the first one to treat
    // the peer as stale.
    for (int round = 1; round <= Outbox::kQuietTries; ++round)
        await(state().send()._redriveUndelivered());
    // Three rounds with two messages each, all without a wake.
    EXPECT_EQ(redrives().size(), 6u);
    for (const std::string& line : redrives())
        EXPECT_EQ(Json::parse(line)["wake"], "none") << line;
    EXPECT_EQ(state().send().outbox().triesOf(*first.wireId()), 3);

    // The bundle fetch is paced; the peer has a new device by then.
    addPeerDevice(m_peer, u"dev-peer-2"_s);
    // The clock moves 16 seconds, so the first message is 40 + 16 = 56 seconds old in the line
    // expected below.
    advanceLive(std::chrono::seconds(16));
    await(state().send()._redriveUndelivered());
    const std::vector<std::string> stale { Json { { "to", m_peer.id.left(6) } }.dump() };
    EXPECT_EQ(logged(u"msg"_s, u"redrive_stale_peer"), stale);
    EXPECT_EQ(count(u"device"_s, u"peer_devlist_reconciled"), 1u);
    // Seven and not eight: the round resends only the older message, and the younger one keeps its
    // three tries.
    ASSERT_EQ(redrives().size(), 7u);
    EXPECT_EQ(redrives().back(), redriveLine(m_peer.id, first, 4, 56, "msg"));
    EXPECT_EQ(state().send().outbox().triesOf(*first.wireId()), 4);
    EXPECT_EQ(state().send().outbox().triesOf(*second.wireId()), 3) << "waits until the peer's entry is cleared";
}

TEST_F(OutboxTest, at_720_hours_the_redrive_stops_and_the_menu_offers_the_resend)
{
    // Taken from the relay's own retention, so the test follows that value. 720 hours are
    // 2'592'000'000 ms, more than a signed 32-bit number holds, hence qint64.
    const qint64 window = std::chrono::duration_cast<std::chrono::milliseconds>(RelayRetention::windowFor()).count();
    // Ten seconds short of the window, the message is still redriven and the menu does not offer
    // it yet.
    const Message message = placeOwn(kPeerChat, u"long ago"_s, MessageStatus::sent, window - 10 * kSecond);
    await(state().send()._redriveUndelivered());
    EXPECT_EQ(redrives().size(), 1u);
    EXPECT_FALSE(state().send().canResendUndelivered(message));

    // Brings the age to exactly the window. The limit itself already counts as over: the redrive
    // stops and the resend is offered at the same moment, so the two do not overlap.
    advanceLive(std::chrono::seconds(10));
    await(state().send()._redriveUndelivered());
    EXPECT_EQ(redrives().size(), 1u);
    EXPECT_TRUE(state().send().canResendUndelivered(message));

    // Only a plain text still only sent is offered.
    struct Row {
        const char* name;
        // Changes one property of a message that has just been accepted, so each refusal is due to
        // that property alone.
        std::function<void(Message&)> shape;
    };
    const Row rows[] = {
        { "view-once", [](Message& m) { m.setViewOnce(true); } },
        { "a photo", [](Message& m) { m.setMediaKind(MediaKind::image); } },
        { "a blank text", [](Message& m) { m.setText(u"  "_s); } },
        { "delivered", [](Message& m) { m.setStatus(MessageStatus::delivered); } },
        { "deleted", [](Message& m) { m.setDeleted(true); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, because the unchanged message is needed for the real resend below.
        Message shaped = message;
        row.shape(shaped);
        EXPECT_FALSE(state().send().canResendUndelivered(shaped));
    }

    // The redrive above has already sealed this text once, so only the growth from here on shows
    // the resend.
    const size_t sealedBefore = textsFor(m_peer.id).size();
    state().send().resendUndelivered(chat(kPeerChat), message);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), sealedBefore + 1);
    EXPECT_EQ(textsFor(m_peer.id).back().value("text", std::string()), "long ago");
    // The text goes out as a new message with its own wire id, unlike a redrive, which keeps the
    // old one.
    EXPECT_NE(textsFor(m_peer.id).back().value("mid", std::string()), message.wireId()->toStdString());
    EXPECT_EQ(count(u"msg"_s, u"resend_undelivered"), 1u);
    // The new message replaces the old one, which must be gone from the chat and, after a wait,
    // from the store; otherwise the user would see the text twice.
    for (const Message& shown : chat(kPeerChat).messages())
        EXPECT_NE(shown.id(), message.id());
    VELKANI_WAIT_TRUE(
        std::ranges::none_of(storedIn(kPeerChat), [&](const Message& m) { return m.id() == message.id(); }));
}

} // namespace
} // namespace velkani::test
