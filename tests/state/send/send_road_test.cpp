// The send road against the local relay: what a text and a control carry
// before the stamp, where a text goes when there is no peer session to
// seal for, and that a text turns sent only once the relay took its items.
#include "app/data/message_store.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The tests call the send family and follow a message through the places it reaches: the chat in
// memory, the payload given to the sealing step, the relay's queue, the database and the log. A
// text is placed in its chat as part of the call, while sealing, delivery and saving run on
// afterwards. Checks made right after a call therefore show its immediate effect, and later ones
// wait or settle first. The fixture's peers, chats and relay are shared by the steps within one
// test, so counts are often taken before a step and compared with the growth.
const LinkPreview kCard(u"https://example.org/a"_s, u"example.org"_s, u"A page"_s, u"About it"_s);

// The payload a text must carry: `members` between "text" and "sts" (each
// already in its place), with the message's own wire id and time.
Json textPayload(const Message& message, const Json& members)
{
    // Members are added in the order expected on the wire, because the result is compared as
    // dumped text. A message without a wire id gives an empty "mid".
    Json payload { { "mid", message.wireId().value_or(QString()) }, { "text", message.text() } };
    for (const auto& [key, value] : members.items())
        payload[key] = value;
    payload["sts"] = message.t();
    return payload;
}

TEST_F(SendRoadTest, a_text_carries_its_members_in_order_and_only_those_that_apply)
{
    struct Row {
        const char* name;
        QString chat;
        QString text;
        SendOptions options;
        bool armNoSave = false;
        Json members;
        qint64 perms = 0;
        qint64 lifetimeSec = 0;
        // For the classic peer only: whether its relay item carries a preview.
        std::optional<bool> preview;
    };
    // The rows run in order against the same chats. The last two belong together: the first arms
    // no-save and the second shows that arming covers one message and is then used up.
    Row rows[] = {
        { "plain, trimmed, with the handle and the held pre-authorisation", kPeerChat, u"  hello there \n"_s, {}, false,
            Json { { "h", kHandle }, { "pa", kPreAuth } }, 0, 0, true },
        { "a reply forwarded twice", kPeerChat, u"see above"_s,
            SendOptions { .fwdHops = 2, .replyToText = u"earlier"_s, .replyToWire = u"w5-abc"_s }, false,
            Json { { "reply", "earlier" }, { "rw", "w5-abc" }, { "fwd", true }, { "fwdn", 2 }, { "h", kHandle },
                { "pa", kPreAuth } },
            0, 0, true },
        { "a link card", kPeerChat, u"look"_s, SendOptions { .linkPreview = kCard }, false,
            Json { { "lp", kCard.toJson() }, { "h", kHandle }, { "pa", kPreAuth } }, 0, 0, true },
        { "view-once drops the card and the preview", kPeerChat, u"once"_s,
            SendOptions { .linkPreview = kCard, .viewOnce = true }, false,
            Json { { "vo", true }, { "h", kHandle }, { "pa", kPreAuth } }, 0, 0, false },
        { "the chat's timer under the default lifetime", kTimedChat, u"fades"_s, {}, false,
            Json { { "h", kHandle }, { "ttl", kTimerSec } }, 0, kTimerSec },
        { "a lifetime of 0 though the chat has a timer", kTimedChat, u"stays"_s, SendOptions { .msgTtlSec = 0 }, false,
            Json { { "h", kHandle } }, 0, 0 },
        { "after no-save was armed", kTimedChat, u"private"_s, {}, true,
            Json { { "h", kHandle }, { "sv", false }, { "fw", false }, { "cp", false }, { "ttl", kTimerSec } }, 7,
            kTimerSec },
        { "the message after it", kTimedChat, u"ordinary"_s, {}, false, Json { { "h", kHandle }, { "ttl", kTimerSec } },
            0, kTimerSec },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString peer = *chat(row.chat).contact().accountId();
        // Earlier rows have sealed texts for the same peer, so the row waits for one more than
        // this count.
        const size_t sealed = textsFor(peer).size();
        if (row.armNoSave)
            state().send().armNoSave();
        state().send().sendMessage(chat(row.chat), row.text, row.options);
        // Read before any wait, so it shows what the call itself put in the chat. The message is
        // read again further down, once the payload has been sealed.
        const Message sending = last(row.chat);
        EXPECT_EQ(sending.status(), MessageStatus::sending) << "shown before anything reaches the network";
        VELKANI_WAIT_EQ(textsFor(peer).size(), sealed + 1);
        const Message message = last(row.chat);
        EXPECT_TRUE(message.wireId() && message.wireId()->startsWith(u'w'));
        // Comparing the whole dump also fails on a member that should not be there, such as a
        // "ttl" in a chat without a timer.
        EXPECT_EQ(textsFor(peer).back().dump(), textPayload(message, row.members).dump());
        EXPECT_EQ(message.perms(), row.perms);
        // Message times are in milliseconds and lifetimes in seconds, so the expiry is the
        // message's own time plus the lifetime times 1000. Without a lifetime it is 0, not the
        // sending time.
        EXPECT_EQ(message.expiresAt(), row.lifetimeSec ? message.t() + row.lifetimeSec * 1000 : 0);
        EXPECT_EQ(message.linkPreview().has_value(), row.members.contains("lp"));
        // Sent once the relay took the item, so its copy is in the queue by then.
        VELKANI_WAIT_EQ(last(row.chat).status(), MessageStatus::sent);
        if (row.preview) {
            EXPECT_EQ(previewsFor(m_peer.id).contains(message.text()), *row.preview);
        }
        const QList<Message> stored = storedIn(row.chat);
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.back().wireId(), message.wireId());
        // The stored row gets its new status separately from the message in memory, so it needs a
        // wait of its own.
        VELKANI_WAIT_EQ(storedIn(row.chat).back().status(), MessageStatus::sent);
    }
    // One line for eight messages: no-save was applied to the one row that armed it, with the same
    // 7 that row expects in perms().
    EXPECT_EQ(logged(u"trust"_s, u"nosave_applied"), std::vector<std::string> { R"({"p":7})" });
    EXPECT_FALSE(state().noSaveArmed());
}

TEST_F(SendRoadTest, blank_texts_store_and_send_nothing)
{
    // A null string, spaces, and a newline with a tab cover both an empty text and texts that are
    // empty once trimmed. The notes chat is tried as well, since it takes a different path from a
    // peer's chat.
    for (const QString& text : { QString(), u"   "_s, u"\n\t "_s }) {
        state().send().sendMessage(chat(kPeerChat), text);
        state().send().sendMessage(chat(Contact::kSavedSelfId), text);
    }
    settle();
    EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
    EXPECT_TRUE(chat(Contact::kSavedSelfId).messages().isEmpty());
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(SendRoadTest, a_pending_request_is_accepted_before_the_text_and_a_blocked_peer_gets_nothing)
{
    state().placement().pendingRequests.insert(m_peer.id);
    state().send().sendMessage(chat(kPeerChat), u"welcome"_s);
    // Checked without a wait: the request is already accepted when sendMessage returns, before the
    // text has been sealed.
    EXPECT_FALSE(state().isRequest(m_peer.id));
    EXPECT_EQ(count(u"trust"_s, u"request_accepted"), 1u);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 1u);
    // Accepting tells that one peer which devices this account has.
    VELKANI_WAIT_EQ(count(u"device"_s, u"devlist_sent"), 1u);
    EXPECT_EQ(logged(u"device"_s, u"devlist_sent").back(), R"({"n":1,"peers":1,"spk":true})");

    state().placement().blocked.insert(m_other.id);
    state().send().sendMessage(chat(kTimedChat), u"ignored"_s);
    settle();
    // The blocked peer's chat shows no bubble either, so the text is refused before it is placed
    // and does not stay behind as sending.
    EXPECT_TRUE(chat(kTimedChat).messages().isEmpty());
    EXPECT_TRUE(storedIn(kTimedChat).isEmpty());
    EXPECT_TRUE(textsFor(m_other.id).empty());
}

TEST_F(SendRoadTest, notes_are_read_at_once_without_wire_id_view_once_or_lifetime)
{
    // Both chats are local, but each logs its note under its own action.
    const struct {
        QString chat;
        const char* logAction;
    } rows[] = { { Contact::kSavedSelfId, "saved_note" }, { kFocusChat, "focus_note" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logAction);
        // The options ask for a lifetime and view-once on purpose, so that the checks below show
        // them being dropped while the quoted text is kept.
        state().send().sendMessage(chat(row.chat), u"remember this"_s,
            SendOptions { .msgTtlSec = 60, .replyToText = u"x"_s, .viewOnce = true });
        const Message note = last(row.chat);
        EXPECT_EQ(note.status(), MessageStatus::read);
        EXPECT_TRUE(note.mine());
        EXPECT_FALSE(note.wireId().has_value());
        EXPECT_FALSE(note.viewOnce());
        EXPECT_EQ(note.expiresAt(), 0);
        EXPECT_EQ(note.replyToText(), u"x"_s);
        EXPECT_TRUE(note.id().startsWith(u'm'));
        VELKANI_WAIT_EQ(storedIn(row.chat).size(), qsizetype(1));
        EXPECT_EQ(count(u"msg"_s, QString::fromLatin1(row.logAction)), 1u);
    }
    // Checked after both rows, each of which has waited for its stored note and its log line.
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(SendRoadTest, a_demo_chat_shows_delivery_typing_and_a_reply_on_the_clock)
{
    state().send().sendMessage(chat(kDemoChat), u"hello"_s);
    // The clock has not moved yet, so this is the state the call leaves behind: already sent,
    // though nothing went to the relay.
    const Message sent = last(kDemoChat);
    EXPECT_EQ(sent.status(), MessageStatus::sent);
    EXPECT_FALSE(sent.wireId().has_value());

    // At 600 ms the message counts as delivered and the contact starts typing. The reply comes by
    // 1500 ms, after the next step of 900 ms.
    advance(std::chrono::milliseconds(600));
    EXPECT_EQ(chat(kDemoChat).messages().front().status(), MessageStatus::delivered);
    EXPECT_TRUE(chat(kDemoChat).typing());

    advance(std::chrono::milliseconds(900));
    // The reply is a second message in the chat, so front() below is the sent one and last() the
    // answer.
    ASSERT_EQ(chat(kDemoChat).messages().size(), 2);
    EXPECT_EQ(chat(kDemoChat).messages().front().status(), MessageStatus::read);
    EXPECT_FALSE(chat(kDemoChat).typing());
    const Message reply = last(kDemoChat);
    EXPECT_FALSE(reply.mine());
    EXPECT_EQ(reply.status(), MessageStatus::read);
    // The answer is chosen by the length of the text: "hello" has five characters, and counting
    // from zero that is the sixth entry. A text of another length here can change the expected
    // reply.
    EXPECT_EQ(reply.text(), u"🔒"_s) << "five characters choose the sixth answer";
    VELKANI_WAIT_EQ(storedIn(kDemoChat).size(), qsizetype(2));
    VELKANI_WAIT_EQ(storedIn(kDemoChat).front().status(), MessageStatus::read);
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(SendRoadTest, texts_to_a_name_only_contact_stay_sending_for_later)
{
    state().send().sendMessage(chat(kUnlinkedChat), u"when you join"_s);
    const Message unlinked = last(kUnlinkedChat);
    EXPECT_EQ(unlinked.status(), MessageStatus::sending);
    EXPECT_FALSE(unlinked.wireId().has_value());
    EXPECT_EQ(logged(u"msg"_s, u"send_unconnected"), std::vector<std::string> { R"({"contact":"c1002"})" });
    // The text is kept in the database although there is no account to send it to, so it is still
    // there for later.
    VELKANI_WAIT_EQ(storedIn(kUnlinkedChat).size(), qsizetype(1));
    settle();
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(SendRoadTest, a_text_turns_sent_only_once_the_relay_took_its_items)
{
    // The rows share one relay and run in order: each changes what the one before left behind. The
    // third lets the lane answer again before it refuses, and the fourth takes the refusal back
    // before it closes the sockets.
    const struct {
        const char* name;
        std::function<void()> before;
        MessageStatus status;
    } rows[] = {
        { "the lane answered", [] {}, MessageStatus::sent },
        { "the lane holds its answer", [this] { relay().live->answerLaneSends = false; }, MessageStatus::sending },
        { "the lane refuses",
            [this] {
                relay().live->answerLaneSends = true;
                relay().live->refuseLaneSends = u"rate_limited"_s;
            },
            MessageStatus::sending },
        { "the channel has not joined",
            [this] {
                relay().live->refuseLaneSends.reset();
                // Taken before the sockets close, so that the wait sees this reconnect and not an
                // earlier one.
                const size_t reconnects = count(u"relay"_s, u"channel_reconnecting");
                relay().live->closeSockets();
                // The text must be sent after the device has noticed the loss. Otherwise it could
                // still go out on the channel that is closing.
                VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_reconnecting"), reconnects + 1);
            },
            MessageStatus::sending },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        const size_t sends = count(u"msg"_s, u"send");
        state().send().sendMessage(chat(kTimedChat), QString::fromLatin1(row.name));
        const QString id = last(kTimedChat).id();
        // This count rises in all four rows, including those that stay sending, so it marks the
        // attempt and not the relay's answer.
        VELKANI_WAIT_EQ(count(u"msg"_s, u"send"), sends + 1);
        if (row.status == MessageStatus::sent)
            VELKANI_WAIT_EQ(last(kTimedChat).status(), MessageStatus::sent);
        // Gives a wrong change to sent time to show itself in the rows that must stay sending.
        settle();
        // The same id shows that the last message is still the one sent here and that no second
        // bubble was added for it.
        EXPECT_EQ(last(kTimedChat).id(), id);
        EXPECT_EQ(last(kTimedChat).status(), row.status);
        VELKANI_WAIT_EQ(storedIn(kTimedChat).back().status(), row.status);
    }
}

// A seal still running when its state ends must not touch the state: the
// fan-out's work resumes after the relay or the worker pool answers.
TEST_F(SendRoadTest, a_state_ended_while_its_texts_are_being_sealed_ends_those_seals_quietly)
{
    // The sends are not waited for, so their seals can still be running when the state is ended by
    // the restart.
    for (const QString& contactId : { kPeerChat, kTimedChat })
        state().send().sendMessage(chat(contactId), u"ended mid-seal"_s);
    restart();
    settle();
    // Moving the clock lets timed waits left over from the ended state run out, so that anything
    // still attached to them would resume within this test.
    advance(std::chrono::seconds(10));
    settle();
    // There is nothing to compare: the test passes by getting here without a crash.
    SUCCEED() << "no seal resumed on the ended state";
}

TEST_F(SendRoadTest, without_a_relay_channel_the_text_stays_sending_and_the_failure_is_logged)
{
    // Shutting down takes the channel away while the state object can still be used. The next line
    // makes sure of that, or the test would be sending over a live channel.
    await(state().shutdown());
    ASSERT_EQ(state().relay().channel(), nullptr);
    state().send().sendMessage(chat(kPeerChat), u"offline"_s);
    VELKANI_WAIT_EQ(count(u"error"_s, u"send_no_session"), 1u);
    EXPECT_EQ(last(kPeerChat).status(), MessageStatus::sending);
}

TEST_F(SendRoadTest, a_one_to_one_control_wakes_nobody_unless_asked_and_keeps_its_call_flags)
{
    await(state().send()._sendControl(chat(kPeerChat), Json { { "op", "typing" }, { "st", "start" } }));
    ASSERT_EQ(controlsFor(m_peer.id, "typing").size(), 1u);
    // The control's payload holds the control and the sender's handle. The wake and call options
    // go on the relay item instead, outside what is sealed.
    EXPECT_EQ(controlsFor(m_peer.id, "typing").back().dump(), R"({"ctl":{"op":"typing","st":"start"},"h":"sam"})");
    await(state().send()._sendControl(chat(kPeerChat), Json { { "op", "call_offer" } },
        ControlSendOptions { .cid = u"call-1"_s, .ephemeral = true, .ring = true, .wake = u"call"_s }));
    // The call id is given but empty, to show that an empty one is treated like none at all.
    await(state().send()._sendControl(chat(kPeerChat), Json { { "op", "call_end" } },
        ControlSendOptions { .cid = QString(), .ringEnd = true, .wake = u"call"_s }));
    // One channel keeps the order: once the last is queued, so are the others.
    VELKANI_WAIT_TRUE(!relayItems(m_peer.id).empty() && relayItems(m_peer.id).back().contains("ring_end"));
    std::vector<Json> rings;
    // Items are sorted by their wake value: those that wake for a call are checked in order below,
    // and the others must wake nobody and carry no call flag.
    for (const Json& item : relayItems(m_peer.id)) {
        if (item["wake"] == "call") {
            rings.push_back(item);
            continue;
        }
        EXPECT_EQ(item["wake"], "none");
        for (const char* flag : { "ring", "ring_end", "cid" })
            EXPECT_FALSE(item.contains(flag)) << flag;
    }
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0]["ephemeral"], true);
    EXPECT_EQ(rings[0]["ring"], true);
    EXPECT_EQ(rings[0]["cid"], "call-1");
    EXPECT_FALSE(rings[0].contains("ring_end"));
    EXPECT_EQ(rings[1]["ring_end"], true);
    EXPECT_FALSE(rings[1].contains("cid")) << "an empty call id is left out";

    // A contact without an account id gets nothing.
    const size_t sealed = m_sealed.size();
    // The demo chat has no account id, so the control ends before sealing and the count of sealed
    // payloads stays as it was.
    await(state().send()._sendControl(chat(kDemoChat), Json { { "op", "typing" } }));
    EXPECT_EQ(m_sealed.size(), sealed);
    EXPECT_TRUE(ownCopies().empty()) << "controls are copied by their callers";
}

TEST_F(SendRoadTest, group_controls_drop_the_call_flags_and_all_but_typing_are_copied_and_logged)
{
    // A second device gives the copies somewhere to go. Without it the copy checks would find
    // nothing in either case.
    addOwnDevice();
    const Json react { { "op", "react" }, { "target", "w9-x" }, { "e", "👍" } };
    // The call flags are set so that the checks below can show them missing from the members'
    // items. The wake value is the one of these options that does get through.
    await(state().send()._sendControl(chat(kGroupChat), react,
        ControlSendOptions { .cid = u"c9"_s, .ring = true, .ringEnd = true, .wake = u"call"_s }));
    const Json grp { { "id", "g1" }, { "e", 3 } };
    // Unlike a control to one peer, the group envelope carries no handle; it names the group by id
    // together with its "e" value.
    const Json envelope { { "grp", grp }, { "ctl", react } };
    for (const RelayPeer* member : { &m_peer, &m_other }) {
        ASSERT_EQ(controlsFor(member->id, "react").size(), 1u);
        EXPECT_EQ(controlsFor(member->id, "react").back().dump(), envelope.dump());
        // A member's queue can hold other items too, so the wait looks for one with the call wake
        // instead of relying on its position or on a count.
        const auto called = [&] {
            const auto items = relayItems(member->id);
            return std::any_of(items.begin(), items.end(), [](const Json& item) { return item["wake"] == "call"; });
        };
        VELKANI_WAIT_TRUE(called());
        for (const Json& item : relayItems(member->id)) {
            for (const char* flag : { "ring", "ring_end", "cid" })
                EXPECT_FALSE(item.contains(flag)) << flag;
        }
    }
    ASSERT_EQ(ownCopies().size(), 1u);
    // A group copy has an empty "to", because the group itself is named by "grp". The control
    // inside is the same one the members got.
    const Json copy { { "ss", { { "to", "" }, { "grp", grp }, { "ctl", react } } } };
    EXPECT_EQ(ownCopies().back().dump(), copy.dump());
    // "to" is the number of members addressed, here the two peers. The copy for the account's own
    // device is not counted.
    EXPECT_EQ(logged(u"group"_s, u"ctl_send"), std::vector<std::string> { R"({"op":"react","to":2})" });

    await(state().send()._sendControl(
        chat(kGroupChat), Json { { "op", "typing" } }, ControlSendOptions { .ephemeral = true }));
    EXPECT_EQ(controlsFor(m_other.id, "typing").size(), 1u);
    // The reaction was queued for this member earlier, so back() has an item to read even before
    // the typing control arrives.
    VELKANI_WAIT_TRUE(relayItems(m_other.id).back().value("ephemeral", false));
    EXPECT_EQ(relayItems(m_other.id).back()["wake"], "none");
    EXPECT_EQ(ownCopies().size(), 1u) << "typing is not copied";
    EXPECT_EQ(count(u"group"_s, u"ctl_send"), 1u) << "nor logged";
}

TEST_F(SendRoadTest, a_sent_text_is_copied_to_my_other_device_without_handle_or_preauthorisation)
{
    addOwnDevice();
    state().send().sendMessage(chat(kPeerChat), u"copied"_s, SendOptions { .replyToText = u"r"_s });
    VELKANI_WAIT_EQ(ownCopies().size(), 1u);
    const Message message = last(kPeerChat);
    // The copy names the peer in "to" and repeats the message's own wire id and time, so both
    // devices hold the same message under the same id. "h" and "pa", which the peer's payload does
    // carry, are left out.
    const Json copy { { "ss",
        { { "to", m_peer.id }, { "mid", *message.wireId() }, { "text", "copied" }, { "reply", "r" },
            { "sts", message.t() } } } };
    EXPECT_EQ(ownCopies().back().dump(), copy.dump());
    // Sealing a copy and queueing it are separate steps, so the relay's queue is checked as well.
    VELKANI_WAIT_EQ(LocalRelay::get().queue->pending(me(), u"dev-second"_s).size(), 1u);
}

TEST_F(SendRoadTest, pausing_tells_those_told_online_once_that_this_device_went_away)
{
    // Collects the "on" values of the presence controls in sending order, so a test can compare
    // the whole history and not just the latest value.
    const auto presence = [this] {
        std::vector<Json> on;
        for (const Json& payload : controlsFor(m_peer.id, "pres"))
            on.push_back(payload["ctl"]["on"]);
        return on;
    };
    // Telling the peer "online" first is what puts it among those who must be told when the app
    // pauses.
    state().contacts()._announceRaw(m_peer.id, true);
    VELKANI_WAIT_EQ(presence(), std::vector<Json> { true });

    state().onAppPaused();
    VELKANI_WAIT_EQ(presence(), (std::vector<Json> { true, false }));
    EXPECT_EQ(logged(u"presence"_s, u"paused_off"), std::vector<std::string> { R"({"n":1})" });

    // Nobody is told online any more: a second pause sends and logs nothing.
    state().onAppPaused();
    // Without settling, a second round of controls could still be on its way when the unchanged
    // counts are read.
    settle();
    EXPECT_EQ(presence().size(), 2u);
    EXPECT_EQ(count(u"presence"_s, u"paused_off"), 1u);
}

} // namespace
} // namespace velkani::test
