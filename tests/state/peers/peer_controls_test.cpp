// A peer's one-to-one controls: the message operations over the real
// encrypted database with the conversations in memory; then the whole state
// joined to the local relay (calls answered busy, receipts, typing, the
// peer's settings, profile requests); then the inbound road carrying an
// unsend that arrives before its message.

#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/peer_stories.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peer_message_ops.h"
#include "app/state/peers/peers_family.h"
#include "tests/state/controls_fixture.h"
#include "tests/state/fresh_log.h"
#include "tests/state/road_fixture.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

using test::kAna;
using test::kChat;

// ---- message operations -----------------------------------------------------

class PeerMessageOpsTest : public test::ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The log starts afresh for each test, so the counts below include only what the test
        // itself caused.
        test::startWithFreshLog(m_clock, m_mark);
        m_ops = std::make_unique<PeerMessageOps>(*m_effects);
    }
    void TearDown() override
    {
        // The operations hold a reference to the effects owned by the base fixture, so they have
        // to go before its TearDown().
        m_ops.reset();
        ControlsTest::TearDown();
    }
    void apply(const Json& ctl) { await(m_ops->apply(kAna, kChat, ctl)); }
    // Gives a copy, so the result stays valid when a later control removes the message from the
    // chat. None means the message is not loaded.
    std::optional<Message> inMemory(const QString& wire)
    {
        const Message* m = findByWire(chat(kChat), wire);
        return m ? std::optional(*m) : std::nullopt;
    }

    std::unique_ptr<PeerMessageOps> m_ops;
};

// One control applied to one message. The message always has the wire id w1 and starts with the
// text hi and a heart as its reaction.
struct OpCase {
    const char* name;
    bool mine;
    // Also among the loaded messages, else only stored.
    bool loaded;
    Json ctl;
    // The text afterwards; none when the message is gone.
    std::optional<QString> text;
    // Looked at only for a react; none then means the reaction was cleared. The other controls
    // must leave the heart alone, whatever stands here.
    std::optional<QString> reaction;
    bool edited = false;
};

TEST_F(PeerMessageOpsTest, unsend_and_edit_touch_only_the_peers_messages_and_a_reaction_lands_on_either_side)
{
    const Json unsend { { "op", "unsend" }, { "target", "w1" } };
    const Json edit { { "op", "edit" }, { "target", "w1" }, { "text", " new words " } };
    const Json react { { "op", "react" }, { "target", "w1" }, { "emoji", "👍" } };
    const std::vector<OpCase> cases {
        { "unsend_of_my_loaded_message", true, true, unsend, u"hi"_s, std::nullopt },
        { "unsend_of_my_stored_message", true, false, unsend, u"hi"_s, std::nullopt },
        { "edit_of_my_loaded_message", true, true, edit, u"hi"_s, std::nullopt },
        { "edit_of_my_stored_message", true, false, edit, u"hi"_s, std::nullopt },
        { "react_on_my_loaded_message", true, true, react, u"hi"_s, u"👍"_s },
        { "react_on_my_stored_message", true, false, react, u"hi"_s, u"👍"_s },
        { "unsend_of_the_peers_loaded_message", false, true, unsend, std::nullopt, std::nullopt },
        { "unsend_of_the_peers_stored_message", false, false, unsend, std::nullopt, std::nullopt },
        { "edit_of_the_peers_loaded_message_keeps_its_blanks", false, true, edit, u" new words "_s, std::nullopt,
            true },
        { "edit_to_only_blanks_changes_nothing", false, true,
            { { "op", "edit" }, { "target", "w1" }, { "text", "   " } }, u"hi"_s, std::nullopt },
        { "react_with_an_empty_emoji_clears_it", false, true,
            { { "op", "react" }, { "target", "w1" }, { "emoji", "" } }, u"hi"_s, std::nullopt },
    };
    for (const OpCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row uses the wire id w1 again, so the message of the row before has to leave both
        // the memory and the database, or a lookup could find the wrong one.
        chat(kChat).messages().clear();
        await(m_messages.clearMessages(kChat));
        Message m = row.mine ? test::own(u"m1"_s, u"w1"_s, u"hi"_s, 100)
                             : test::incoming(u"in1"_s, u"w1"_s, u"hi"_s, kAna, 100);
        // A reaction set beforehand makes two outcomes visible: an empty emoji really clears it,
        // and an unsend or edit does not touch it.
        m.setReaction(u"❤"_s);
        put(kChat, m, row.loaded);
        const int notifiedBefore = m_notified;

        apply(row.ctl);

        const std::optional<QString> reaction = row.ctl["op"] == "react" ? row.reaction : std::optional(u"❤"_s);
        const std::optional<Message> kept = stored(kChat, u"w1"_s);
        // Stops here on a mismatch, because the loop below reads the expected text, which is
        // absent for a message that should be gone.
        ASSERT_EQ(kept.has_value(), row.text.has_value());
        std::vector<Message> seen;
        if (kept)
            seen.push_back(*kept);
        // A loaded message exists twice, in memory and in the database, and both copies must come
        // out alike. Checking one would miss a change that is lost at the next start.
        if (row.loaded) {
            const std::optional<Message> there = inMemory(u"w1"_s);
            ASSERT_EQ(there.has_value(), row.text.has_value());
            if (there)
                seen.push_back(*there);
        }
        for (const Message& each : seen) {
            EXPECT_EQ(each.text(), *row.text);
            EXPECT_EQ(each.reaction(), reaction);
            EXPECT_EQ(each.edited(), row.edited);
        }
        // A refusal for the user's own message tells nobody; an edit that
        // changes nothing still does.
        const bool refused = row.mine && row.ctl["op"] != "react";
        // Announcements are checked only for loaded rows; for a message that is merely stored the
        // test leaves the number open.
        if (row.loaded) {
            EXPECT_EQ(m_notified - notifiedBefore, refused ? 0 : 1);
        }
    }
    // Of the eleven rows only one real edit gets here, with its blanks kept. The refused edits and
    // the one to blanks offer nothing.
    EXPECT_EQ(m_offered, QStringList { u"edit: new words "_s });
    // An edit reports the message as changed and an unsend as gone. The unsend of a message that
    // was only stored adds no second entry, as there was nothing loaded to remove.
    EXPECT_EQ(m_focusChanged, QStringList { u"in1"_s });
    EXPECT_EQ(m_focusGone, QStringList { u"in1"_s });
}

TEST_F(PeerMessageOpsTest, a_stone_unsend_marks_the_message_deleted_and_an_edit_then_changes_nothing)
{
    put(kChat, test::incoming(u"in1"_s, u"w1"_s, u"hi"_s, kAna, 100), true);
    // With the mode stone the message stays in both places and is flagged as deleted, whereas a
    // plain unsend removes it.
    apply({ { "op", "unsend" }, { "target", "w1" }, { "mode", "stone" } });
    ASSERT_TRUE(inMemory(u"w1"_s));
    EXPECT_TRUE(inMemory(u"w1"_s)->deleted());
    EXPECT_TRUE(stored(kChat, u"w1"_s)->deleted());

    apply({ { "op", "edit" }, { "target", "w1" }, { "text", "again" } });
    // The deleted message keeps its old text, so whatever displays it has to go by the flag and
    // not by the text being empty.
    EXPECT_EQ(inMemory(u"w1"_s)->text(), u"hi"_s);
    EXPECT_FALSE(inMemory(u"w1"_s)->edited());
}

TEST_F(PeerMessageOpsTest, kept_originals_refuse_unsend_and_edit_of_a_seen_message_only)
{
    m_keepOriginals = { kAna };
    Message seen = test::incoming(u"in1"_s, u"w1"_s, u"hi"_s, kAna, 100);
    // The seen time is what separates the two messages: w1 was seen at 150, and w2 has no such
    // time.
    seen.setSeenAt(150);
    put(kChat, seen, true);
    put(kChat, test::incoming(u"in2"_s, u"w2"_s, u"new"_s, kAna, 200), true);

    apply({ { "op", "unsend" }, { "target", "w1" } });
    apply({ { "op", "edit" }, { "target", "w1" }, { "text", "changed" } });
    EXPECT_EQ(inMemory(u"w1"_s)->text(), u"hi"_s);
    EXPECT_EQ(stored(kChat, u"w1"_s)->text(), u"hi"_s);
    EXPECT_EQ(m_notified, 0);
    // One record for each refusal, the unsend and the edit, while the screens are told nothing.
    EXPECT_EQ(count(u"trust"_s, u"kept_original"), 2u);

    // Ana's originals are kept here as well, but w2 was never seen, so her unsend removes it.
    apply({ { "op", "unsend" }, { "target", "w2" } });
    EXPECT_FALSE(inMemory(u"w2"_s));
    EXPECT_FALSE(stored(kChat, u"w2"_s));
}

// One control applied to a loaded message of the given kind. The text holds the whole state of a
// location or payment, so comparing the text before and after is enough.
struct KindCase {
    const char* name;
    MediaKind kind;
    QString text;
    Json ctl;
    QString after;
    bool mine = false;
};

TEST_F(PeerMessageOpsTest, live_locations_move_and_end_and_a_payment_is_marked_paid)
{
    // The new position is written with six decimals and the last field is kept: 3.5 and -4 give
    // 3.500000,-4.000000,live,9000. Both numbers must be JSON numbers; the row with lat as the
    // string "3" changes nothing.
    const Json locup { { "op", "locup" }, { "target", "w1" }, { "lat", 3.5 }, { "lon", -4 } };
    // Ending a share keeps the place and sets the last field to 1. The place is still written
    // anew, so 1.5 becomes 1.500000. A share that already ends at 1 counts as over and no longer
    // moves.
    const Json locend { { "op", "locend" }, { "target", "w1" } };
    // Only a payment request the user sent can be marked by the peer's message. On the peer's own
    // request, on text that is no JSON object and on an ordinary message it does nothing.
    const Json paid { { "op", "pay_done" }, { "target", "w1" } };
    const std::vector<KindCase> cases {
        { "locup_moves_a_running_share", MediaKind::location, u"1.5,2.5,live,9000"_s, locup,
            u"3.500000,-4.000000,live,9000"_s },
        { "locend_ends_it_where_it_was", MediaKind::location, u"1.5,2.5,live,9000"_s, locend,
            u"1.500000,2.500000,live,1"_s },
        { "locup_of_an_ended_share_changes_nothing", MediaKind::location, u"1.5,2.5,live,1"_s, locup,
            u"1.5,2.5,live,1"_s },
        { "locup_of_a_still_location_changes_nothing", MediaKind::location, u"1.5,2.5"_s, locup, u"1.5,2.5"_s },
        { "locup_without_numbers_changes_nothing", MediaKind::location, u"1.5,2.5,live,9000"_s,
            { { "op", "locup" }, { "target", "w1" }, { "lat", "3" }, { "lon", 4 } }, u"1.5,2.5,live,9000"_s },
        { "pay_done_marks_the_user_s_request_paid", MediaKind::pay, uR"({"amt":5})"_s, paid,
            uR"({"amt":5,"paid":true})"_s, true },
        { "pay_done_on_the_peer_s_own_request_changes_nothing", MediaKind::pay, uR"({"amt":5})"_s, paid,
            uR"({"amt":5})"_s },
        { "pay_done_on_a_text_that_is_no_object_changes_nothing", MediaKind::pay, u"[1]"_s, paid, u"[1]"_s, true },
        { "pay_done_on_a_text_message_changes_nothing", MediaKind::none, uR"({"amt":5})"_s, paid, uR"({"amt":5})"_s,
            true },
    };
    for (const KindCase& row : cases) {
        SCOPED_TRACE(row.name);
        chat(kChat).messages().clear();
        await(m_messages.clearMessages(kChat));
        Message m = row.mine ? test::own(u"out1"_s, u"w1"_s, row.text, 100)
                             : test::incoming(u"in1"_s, u"w1"_s, row.text, kAna, 100);
        m.setMediaKind(row.kind);
        put(kChat, m, true);

        apply(row.ctl);

        EXPECT_EQ(inMemory(u"w1"_s)->text(), row.after);
        EXPECT_EQ(stored(kChat, u"w1"_s)->text(), row.after);
    }
    // One of the four payment rows succeeds, and only that one is logged.
    EXPECT_EQ(count(u"pay"_s, u"marked_paid"), 1u);
}

// ---- stories ----------------------------------------------------------------

class PeerStoriesTest : public test::ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        test::startWithFreshLog(m_clock, m_mark);
        // The hooks give the stories access to the fixture's own list, database and counter, so a
        // test can look at the same objects the code under test changes.
        m_stories = std::make_unique<PeerStories>(PeerStoriesHooks {
            .stories = [this]() -> std::vector<StoryItem>& { return m_items; },
            .store = [this] { return &m_messages; },
            .notify = [this] { ++m_notified; },
        });
        add(u"s1"_s, QString(), true);
        add(u"s2"_s, kAna, false);
    }
    // Each story is put both in the list and in the database, since an answer has to reach both
    // copies.
    void add(const QString& id, const QString& author, bool mine)
    {
        StoryItem story;
        story.id = id;
        story.author = author;
        story.mine = mine;
        m_items.push_back(story);
        await(m_messages.insertStory(Json { { "id", id }, { "author", author }, { "mine", mine ? 1 : 0 },
            { "kind", "text" }, { "ts", 1 }, { "expires", 4102444800000 } }));
    }
    // The name is passed beside the account because viewers, repliers and reactions are kept under
    // the display name.
    void answer(const QString& peer, const QString& name, const char* op, Json ctl)
    {
        ctl["op"] = op;
        await(m_stories->answered(peer, name, qstr(op), ctl));
    }
    // The pointer leads into the vector and is good only until a story is added or removed, so it
    // is fetched anew for each check.
    const StoryItem* loaded(const QString& id) const
    {
        const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const StoryItem& s) { return s.id == id; });
        return it == m_items.end() ? nullptr : &*it;
    }
    // Goes through fromRow(), so the check also covers how viewers and reactions are turned into a
    // database row and back.
    std::optional<StoryItem> storedStory(const QString& id)
    {
        for (const Json& row : await(m_messages.loadStories()))
            if (StoryItem story = StoryItem::fromRow(row); story.id == id)
                return story;
        return std::nullopt;
    }

    // Declared before the object that refers to it, and so destroyed after it.
    std::vector<StoryItem> m_items;
    std::unique_ptr<PeerStories> m_stories;
};

TEST_F(PeerStoriesTest, views_replies_and_reactions_on_my_story_are_kept_once_per_display_name)
{
    const Json s1 { { "target", "s1" } };
    answer(kAna, u"Ana"_s, "story_view", s1);
    // The same view a second time must add no viewer, no record and no announcement.
    answer(kAna, u"Ana"_s, "story_view", s1);
    answer(test::kBo, u"Bo"_s, "story_view", s1);
    answer(kAna, u"Ana"_s, "story_reply", s1);
    answer(kAna, u"Ana"_s, "story_react", { { "target", "s1" }, { "emoji", "🔥" } });
    // Someone else of the same name replaces the reaction.
    answer(test::kCy, u"Ana"_s, "story_react", { { "target", "s1" }, { "emoji", "👍" } });
    // Nine characters are not accepted as a reaction, so Bo does not appear among them.
    answer(test::kBo, u"Bo"_s, "story_react", { { "target", "s1" }, { "emoji", "123456789" } });
    // Not my story: nothing.
    answer(kAna, u"Ana"_s, "story_view", { { "target", "s2" } });

    const QMap<QString, QString> reactions { { u"Ana"_s, u"👍"_s } };
    const std::optional<StoryItem> kept = storedStory(u"s1"_s);
    ASSERT_TRUE(kept);
    // The list in memory and the row read back must agree.
    for (const StoryItem* story : { loaded(u"s1"_s), &*kept }) {
        EXPECT_EQ(story->viewers, (QStringList { u"Ana"_s, u"Bo"_s }));
        EXPECT_EQ(story->repliers, QStringList { u"Ana"_s });
        EXPECT_EQ(story->reactions, reactions);
    }
    EXPECT_TRUE(loaded(u"s2"_s)->viewers.isEmpty());
    EXPECT_EQ(count(u"story"_s, u"view_receipt"), 2u);
    EXPECT_EQ(count(u"story"_s, u"react_recv"), 2u);
    // Five answers changed something: two first views, one reply and two reactions. The repeated
    // view, the overlong reaction and the answer to s2 announce nothing.
    EXPECT_EQ(m_notified, 5);
}

TEST_F(PeerStoriesTest, only_its_author_takes_a_story_back)
{
    // Bo is not the author of s2, so his request must leave it in the list and in the database.
    await(m_stories->retracted(test::kBo, { { "op", "story_del" }, { "target", "s2" } }));
    EXPECT_NE(loaded(u"s2"_s), nullptr);
    EXPECT_TRUE(storedStory(u"s2"_s));

    await(m_stories->retracted(kAna, { { "op", "story_del" }, { "target", "s2" } }));
    EXPECT_EQ(loaded(u"s2"_s), nullptr);
    EXPECT_FALSE(storedStory(u"s2"_s));
    // Taking back s2 must not remove its neighbour; a deletion that ignored the id would show
    // here.
    EXPECT_TRUE(storedStory(u"s1"_s));
    EXPECT_EQ(count(u"story"_s, u"retracted_in"), 1u);
    EXPECT_EQ(m_notified, 1);
}

// ---- through the state ----------------------------------------------------------

class PeerControlsStateTest : public test::SendRoadTest {
protected:
    // Sends the control in as if the peer had sent it, past the point where a message is opened.
    // The relay's time is left out unless a test depends on it.
    void apply(const Json& ctl, std::optional<qint64> relayAtMs = std::nullopt)
    {
        await(state().inbound()._applyControl(m_peer.id, ctl, relayAtMs));
    }
    // Stores the message and loads it into the peer's chat.
    void place(const Message& m)
    {
        // A failed insert ends only this helper and not the test, but then the message is not
        // added to the chat either, so memory never holds a message the database lacks.
        ASSERT_TRUE(await(state().messageStore().insertMessage(kPeerChat, m)));
        chat(kPeerChat).messages().append(m);
    }
    std::optional<Message> storedWire(const QString& wire)
    {
        for (const Message& m : storedIn(kPeerChat))
            if (m.wireId() == wire)
                return m;
        return std::nullopt;
    }
};

TEST_F(
    PeerControlsStateTest, an_audio_offer_under_the_audio_block_is_answered_busy_and_a_video_offer_reaches_the_engine)
{
    // The block covers audio only, so the same peer's two offers take different ways.
    state().contacts().setBlockFlag(m_peer.id, 2, true);
    // The relay may already hold other items for the peer, so the busy answer is recognised by
    // growth and not by a fixed number.
    const size_t waiting = relayItems(m_peer.id).size();

    apply({ { "op", "call" }, { "kind", "offer" }, { "callId", "call-1" }, { "video", false } }, 5000);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "call").size(), 1u);
    EXPECT_EQ(controlsFor(m_peer.id, "call")[0]["ctl"],
        (Json { { "op", "call" }, { "kind", "busy" }, { "callId", "call-1" } }));
    // The relay keeps it for the peer (beside what the first traffic sends).
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() > waiting);
    EXPECT_EQ(count(u"call"_s, u"offer_stale"), 0u);
    // The refused call is logged with a shortened account id, and v says whether it was a video
    // offer.
    EXPECT_EQ(logged(u"trust"_s, u"call_block_busy"),
        std::vector<std::string> { R"({"from":")" + EventLog::shortId(m_peer.id).toStdString() + R"(","v":false})" });

    // The engine judges the video offer by the relay's time: long past, so
    // it is held as a stale ring rather than answered busy.
    apply({ { "op", "call" }, { "kind", "offer" }, { "callId", "0123456789abcdef" }, { "video", true },
              { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } } },
        6000);
    const std::vector<std::string> stale = logged(u"call"_s, u"offer_stale");
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_NE(stale[0].find(R"("by":"relay")"), std::string::npos);
    // The stale video offer is kept as a held ring, not thrown away.
    EXPECT_EQ(state().calls().rings().heldRings(), 1u);
    test::drainEvents();
    // Still the one busy answer from the audio offer. The events are drained first, so that a
    // second answer would have had time to appear.
    EXPECT_EQ(controlsFor(m_peer.id, "call").size(), 1u);
}

TEST_F(PeerControlsStateTest, my_messages_refuse_the_peers_unsend_and_edit_but_take_its_reaction)
{
    Message mine(u"m1"_s, true, u"mine"_s, 100);
    mine.setWireId(u"w1"_s);
    place(mine);
    Message theirs(u"in1"_s, false, u"theirs"_s, 200);
    theirs.setWireId(u"w2"_s);
    place(theirs);

    // The peer knows the wire ids of messages it received and can name them in a control. Who
    // wrote the target decides, not whether it exists: w1 is the user's and keeps its text, while
    // w2 is the peer's and takes the edit.
    apply({ { "op", "unsend" }, { "target", "w1" } });
    apply({ { "op", "edit" }, { "target", "w1" }, { "text", "forged" } });
    apply({ { "op", "react" }, { "target", "w1" }, { "emoji", "🎉" } });
    apply({ { "op", "edit" }, { "target", "w2" }, { "text", "fixed" } });

    const Message* loaded = findByWire(chat(kPeerChat), u"w1"_s);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->text(), u"mine"_s);
    EXPECT_EQ(loaded->reaction(), u"🎉"_s);
    EXPECT_EQ(storedWire(u"w1"_s)->text(), u"mine"_s);
    EXPECT_EQ(storedWire(u"w1"_s)->reaction(), u"🎉"_s);
    EXPECT_EQ(findByWire(chat(kPeerChat), u"w2"_s)->text(), u"fixed"_s);
    EXPECT_EQ(storedWire(u"w2"_s)->text(), u"fixed"_s);
    // Each of the targets was found, so none of the controls was put aside to wait for its
    // message.
    EXPECT_TRUE(logged(u"msg"_s, u"ctl_later").empty());
}

TEST_F(PeerControlsStateTest, rcpt_applies_each_non_empty_wire_id_and_counts_two)
{
    for (const QString& wire : { u"w1"_s, u"w2"_s }) {
        Message m(u"m-"_s + wire, true, u"hi"_s, 100);
        m.setWireId(wire);
        m.setStatus(MessageStatus::sent);
        place(m);
    }
    // The list also holds a number and an empty string. Both are passed over without spoiling the
    // rest, which is why n is 2 and not 4.
    apply({ { "op", "rcpt" }, { "kind", "read" }, { "ids", { "w1", "w2", 5, "" } } });
    for (const QString& wire : { u"w1"_s, u"w2"_s }) {
        EXPECT_EQ(findByWire(chat(kPeerChat), wire)->status(), MessageStatus::read);
        // The loaded message has its new status at once, but the stored one is waited for.
        VELKANI_WAIT_TRUE(storedWire(wire)->status() == MessageStatus::read);
    }
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_in"), std::vector<std::string> { R"({"kind":"read","n":2})" });
}

TEST_F(PeerControlsStateTest, typing_on_at_zero_and_three_seconds_shows_until_nine)
{
    apply({ { "op", "typing" }, { "on", true } });
    m_clock.advance(3s);
    test::drainEvents();
    // The second signal starts the six seconds again, so typing ends at 3 + 6 = 9 seconds and not
    // at 6.
    apply({ { "op", "typing" }, { "on", true } });
    // One millisecond before the end, at 8.999 seconds, the mark must still be there. The clock
    // has passed 6 seconds by then, so the first signal's end must not have cleared it.
    m_clock.advance(6s - 1ms);
    test::drainEvents();
    EXPECT_TRUE(chat(kPeerChat).typing());
    m_clock.advance(1ms);
    VELKANI_WAIT_TRUE(!chat(kPeerChat).typing());
}

TEST_F(PeerControlsStateTest, the_peers_settings_are_kept_saved_and_logged_as_they_change)
{
    const QString peer = m_peer.id;
    apply({ { "op", "keeporig" }, { "on", true } });
    apply({ { "op", "keeporig" }, { "on", true } });
    EXPECT_TRUE(state().collections().peersKeepOriginals.contains(peer));
    EXPECT_EQ(stored(u"velkani.peers_keep_originals"_s), qstr(Json { peer }.dump()));
    // Only a JSON true switches this on. The string "yes" is not one, so it counts as off and
    // removes the peer.
    apply({ { "op", "keeporig" }, { "on", "yes" } });
    EXPECT_FALSE(state().collections().peersKeepOriginals.contains(peer));
    // The repeated control changed nothing and was not logged again: one record for on and one for
    // off.
    EXPECT_EQ(count(u"trust"_s, u"peer_keeps_originals"), 1u);
    EXPECT_EQ(count(u"trust"_s, u"peer_keeps_originals_off"), 1u);

    // Protection is saved and logged every time, changed or not.
    apply({ { "op", "protect" }, { "on", true } });
    apply({ { "op", "protect" }, { "on", true } });
    EXPECT_TRUE(state().collections().protectedByPeer.contains(peer));
    EXPECT_EQ(stored(u"velkani.protected_peer"_s), qstr(Json { peer }.dump()));
    EXPECT_EQ(count(u"trust"_s, u"peer_protect_on"), 2u);

    apply({ { "op", "sshot" } });
    // The alert names the account it came from and stays until it is cleared.
    EXPECT_EQ(state().peers().screenshotAlert(), peer);
    state().peers().clearScreenshotAlert();
    EXPECT_FALSE(state().peers().screenshotAlert());

    apply({ { "op", "pfp_view" } });
    // A view is kept as a time for each account, here the clock's present value, in memory and in
    // the saved setting alike.
    EXPECT_EQ(state().collections().pfpViews.at(peer), m_clock.nowMs());
    EXPECT_EQ(stored(u"velkani.pfp_views"_s), qstr(Json { { peer.toStdString(), m_clock.nowMs() } }.dump()));

    apply({ { "op", "npk" }, { "k", "key-1" } });
    apply({ { "op", "npk" }, { "k", "key-1" } });
    EXPECT_EQ(stored(u"velkani.peer_npks"_s), qstr(Json { { peer.toStdString(), "key-1" } }.dump()));
    // The same key sent twice is logged as received once.
    EXPECT_EQ(count(u"push"_s, u"npk_recv"), 1u);
}

TEST_F(PeerControlsStateTest, a_disappearing_timer_is_set_and_removed_with_a_notice_each_time)
{
    apply({ { "op", "disappear" }, { "sec", 3600 } });
    EXPECT_EQ(state().chats().disappearForId(kPeerChat), 3600);
    EXPECT_EQ(last(kPeerChat).text(), u":Pat set disappearing messages to 1 hour"_s);
    // The other chat's timer is part of the same saved map and must survive a change to this one.
    EXPECT_EQ(stored(u"velkani.disappearing"_s),
        qstr(Json { { kPeerChat.toStdString(), 3600 }, { kTimedChat.toStdString(), kTimerSec } }.dump()));

    // A control without sec means no timer, the same as 0, and is logged as 0.
    apply({ { "op", "disappear" } });
    EXPECT_EQ(state().chats().disappearForId(kPeerChat), 0);
    EXPECT_EQ(last(kPeerChat).text(), u":Pat turned off disappearing messages"_s);
    EXPECT_EQ(logged(u"msg"_s, u"disappear_recv"), (std::vector<std::string> { R"({"sec":3600})", R"({"sec":0})" }));
}

TEST_F(PeerControlsStateTest, nothing_answers_a_profile_or_face_card_request_of_a_blocked_account)
{
    // Unblocked, the request is answered with the profile.
    size_t waiting = relayItems(m_peer.id).size();
    apply({ { "op", "profile_req" } });
    // Shows first that the request does bring an answer; otherwise the unchanged count below would
    // prove nothing.
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() > waiting);

    state().contacts().setBlocked(m_peer.id, true);
    // Blocking may send something itself, so everything has to settle before the count is taken.
    settle();
    waiting = relayItems(m_peer.id).size();
    apply({ { "op", "profile_req" } });
    apply({ { "op", "face_req" } });
    settle();
    EXPECT_EQ(relayItems(m_peer.id).size(), waiting);
    EXPECT_EQ(count(u"mm"_s, u"face_sent"), 0u);
}

TEST_F(PeerControlsStateTest, presence_settings_follow_only_my_own_account_and_a_query_is_answered)
{
    const Json sync { { "op", "pres_sync" }, { "p", Json::object() }, { "s", false }, { "at", m_clock.nowMs() } };
    // The same control twice, differing only in its sender: from the peer it must change nothing,
    // from the user's own account it turns sharing off.
    apply(sync);
    EXPECT_TRUE(state().settings().privacy.presShare);
    await(state().inbound()._applyControl(me(), sync, std::nullopt));
    EXPECT_FALSE(state().settings().privacy.presShare);
    EXPECT_EQ(count(u"trust"_s, u"pres_sync_in"), 1u);
    // Stamped one millisecond after the first and sent without the p part, this turns sharing on
    // again. The check that follows is an ASSERT because the answer to the query below has to say
    // on.
    await(state().inbound()._applyControl(
        me(), Json { { "op", "pres_sync" }, { "s", true }, { "at", m_clock.nowMs() + 1 } }, std::nullopt));
    ASSERT_TRUE(state().settings().privacy.presShare);

    apply({ { "op", "pres" }, { "on", true }, { "at", m_clock.nowMs() } });
    // An online peer has no second value, so that part is expected to be empty.
    EXPECT_EQ(state().contacts().presenceFor(m_peer.id), (PresenceInfo { true, std::nullopt }));
    apply({ { "op", "presq" } });
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "pres").size(), 1u);
    EXPECT_EQ(controlsFor(m_peer.id, "pres")[0]["ctl"].value("on", false), true);
    EXPECT_TRUE(logged(u"msg"_s, u"ctl_later").empty());
}

TEST_F(PeerControlsStateTest, a_rekey_for_another_of_my_devices_is_ignored_and_a_ping_redrives)
{
    // sdev names some other device, and the control has to be ignored whether or not dev is there
    // too.
    apply({ { "op", "rekey" }, { "dev", "d1" }, { "sdev", "not-this-device" } });
    apply({ { "op", "rekey" }, { "sdev", "not-this-device" } });
    apply({ { "op", "rekey_ping" } });
    // The ping goes last, so once it is logged and all has settled, a record of the two rekeys
    // would be there already.
    VELKANI_WAIT_EQ(count(u"device"_s, u"rekey_ping_recv"), 1u);
    settle();
    EXPECT_EQ(count(u"device"_s, u"rekey_recv"), 0u);
}

// ---- through the inbound road ---------------------------------------------------

class PeerControlsRoadTest : public test::RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        boot();
    }
};

TEST_F(PeerControlsRoadTest, an_unsend_before_its_message_drops_the_message_when_it_arrives)
{
    test::PeerSide bob = peer();
    // At this point no message with the wire id w1-bob has arrived, so there is nothing to remove
    // and the request has to be remembered.
    const QString control
        = deliver(bob.peer->id, envelope(bob, Json { { "ctl", { { "op", "unsend" }, { "target", "w1-bob" } } } }));
    // The control is acknowledged although its target is unknown, so the relay need not deliver it
    // again.
    VELKANI_WAIT_EQ(acksOf(control), 1u);
    // A stranger's control opens no chat.
    EXPECT_EQ(chatWith(bob.peer->id), nullptr);

    // The text carries the very wire id the unsend named. It too must be acknowledged, or the
    // relay would go on offering a message that is never to be shown.
    const QString text = sendText(bob, u"never shown"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(text), 1u);
    const Conversation* chat = chatWith(bob.peer->id);
    // The test allows both outcomes, with or without a chat for the sender. If there is one, it
    // must be empty in the database as well as in memory.
    if (chat) {
        EXPECT_TRUE(storedIn(chat->contact().id()).isEmpty());
    }
    EXPECT_FALSE(chat && findByWire(const_cast<Conversation&>(*chat), u"w1-bob"_s));
}

} // namespace
} // namespace velkani
