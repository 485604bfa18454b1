// Group controls over the real message database and the manual clock:
// target operations on loaded messages and on rows only in the database,
// group read receipts, the disappearing timer, typing time-outs and call
// invitations, each refused where the sender may not act.

#include "tests/state/controls_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

using test::incoming;
using test::kAna;
using test::kBo;
using test::kChat;
using test::kCy;
using test::kGroupChat;
using test::kMe;
using test::own;

// Votes are kept in "v" as voter id to option index. The poll is stored as the message's text, and
// the tests compare that text exactly, key order included.
const char* kPoll = R"({"q":"Lunch?","o":["pizza","soup"],"v":{}})";

class GroupControlsTest : public test::ControlsTest {
protected:
    // Waits until the control is fully applied, so a test may check the chat, the database and the
    // logs right afterwards.
    void control(const QString& from, const Json& ctl, GroupControlOptions options = {})
    {
        await(m_group->applyGroupControl(from, kGroupChat, ctl, options));
    }
    Conversation& group() { return chat(kGroupChat); }
    // Adds wire id w1, which each message in the case tables carries.
    static Json target(Json ctl)
    {
        ctl["target"] = "w1";
        return ctl;
    }
};

// One message, one control and the expected outcome. Both target tests use it: the first loads the
// message into the chat, the second leaves it in the database alone.
struct TargetCase {
    const char* name;
    Message message;
    QString from;
    bool selfSync;
    Json ctl;
    // The text afterwards; none when the message is gone.
    std::optional<QString> text;
    // The reactions expected afterwards; those present beforehand belong to the message itself.
    QMap<QString, QString> reactions = {};
};

// Takes the message by value, so a case can add reactions without changing the message it shares
// with other cases.
Message withReactions(Message m, QMap<QString, QString> reactions)
{
    m.reactionsBy() = std::move(reactions);
    return m;
}

// Sets the deleted mark as well, so a plain call gives a message that is not deleted.
Message ofKind(Message m, MediaKind kind, bool deleted = false)
{
    m.setMediaKind(kind);
    m.setDeleted(deleted);
    return m;
}

std::vector<TargetCase> targetCases()
{
    // Local and wire ids are the same in both messages; the sender is what differs, and it decides
    // who may unsend or edit.
    const Message byAna = incoming(u"m1"_s, u"w1"_s, u"hi"_s, kAna, 100);
    const Message mine = own(u"m1"_s, u"w1"_s, u"mine"_s, 100);
    // Used as the state before and, where a reaction is ignored, as the expected state after: Bo's
    // earlier emoji must survive his refused one.
    const QMap<QString, QString> two { { kAna, u"👍"_s }, { kBo, u"🎉"_s } };
    // Unsending and editing belong to the sender of the message, and a self-synced control counts
    // as the user, who may not change a member's message. Reactions and votes are open to other
    // members, but a vote needs a poll. A case with no text expects the message to be gone.
    return {
        { "sender_unsends_own_message", byAna, kAna, false, { { "op", "unsend" } }, std::nullopt },
        { "member_cannot_unsend_anothers_message", byAna, kBo, false, { { "op", "unsend" } }, u"hi"_s },
        { "self_sync_unsends_my_message", mine, kMe, true, { { "op", "unsend" } }, std::nullopt },
        { "self_sync_cannot_unsend_a_members_message", byAna, kMe, true, { { "op", "unsend" } }, u"hi"_s },
        { "any_member_reacts", byAna, kBo, false, { { "op", "react" }, { "emoji", "🎉" } }, u"hi"_s,
            { { kBo, u"🎉"_s } } },
        { "reaction_of_nine_units_is_ignored", withReactions(byAna, two), kBo, false,
            { { "op", "react" }, { "emoji", "123456789" } }, u"hi"_s, two },
        { "empty_reaction_removes_only_the_senders_entry", withReactions(byAna, two), kBo, false,
            { { "op", "react" }, { "emoji", "" } }, u"hi"_s, { { kAna, u"👍"_s } } },
        { "sender_edits", byAna, kAna, false, { { "op", "edit" }, { "text", "hello" } }, u"hello"_s },
        { "member_cannot_edit_anothers_message", byAna, kBo, false, { { "op", "edit" }, { "text", "x" } }, u"hi"_s },
        { "deleted_message_is_not_edited", ofKind(byAna, MediaKind::none, true), kAna, false,
            { { "op", "edit" }, { "text", "x" } }, u"hi"_s },
        { "member_votes_on_a_poll", ofKind(own(u"m1"_s, u"w1"_s, QString::fromUtf8(kPoll), 100), MediaKind::poll), kBo,
            false, { { "op", "poll_vote" }, { "opt", 1 } },
            uR"({"q":"Lunch?","o":["pizza","soup"],"v":{"bo-0000001":1}})"_s },
        { "vote_on_a_text_message_is_ignored", byAna, kBo, false, { { "op", "poll_vote" }, { "opt", 0 } }, u"hi"_s },
        { "locup_of_a_text_message_is_ignored", byAna, kAna, false,
            { { "op", "locup" }, { "lat", 1.0 }, { "lon", 2.0 } }, u"hi"_s },
    };
}

TEST_F(GroupControlsTest, target_operations_on_loaded_messages_follow_who_may_change_them)
{
    for (const TargetCase& c : targetCases()) {
        SCOPED_TRACE(c.name);
        // Each case uses the same ids again, so both the loaded list and the database are emptied
        // first.
        group().messages().clear();
        await(m_messages.clearMessages(kGroupChat));
        // The last argument puts the message into the loaded chat too; the stored-row test leaves
        // it out.
        put(kGroupChat, c.message, true);
        control(c.from, target(c.ctl), { .selfSync = c.selfSync });
        const Message* loaded = findByWire(group(), u"w1"_s);
        const auto inStore = stored(kGroupChat, u"w1"_s);
        // Fatal on a mismatch, because the lines below dereference both results. Chat and database
        // have to agree on whether the message still exists.
        ASSERT_EQ(loaded != nullptr, c.text.has_value());
        ASSERT_EQ(inStore.has_value(), c.text.has_value());
        if (!c.text)
            continue;
        EXPECT_EQ(loaded->text(), *c.text);
        EXPECT_EQ(inStore->text(), *c.text);
        EXPECT_EQ(loaded->reactionsBy(), c.reactions);
        EXPECT_EQ(inStore->reactionsBy(), c.reactions);
    }
    // Collected over all cases. Two unsends succeed, the sender's and the self-synced one, and
    // both messages have local id m1; refused unsends add nothing.
    EXPECT_EQ(m_focusGone, (QStringList { u"m1"_s, u"m1"_s }));
    // One of the three edits is accepted, and the refused ones are not offered.
    EXPECT_EQ(m_offered, QStringList { u"edit:hello"_s });
}

TEST_F(GroupControlsTest, target_operations_on_stored_rows_follow_the_same_rules)
{
    const Message byAna = incoming(u"m1"_s, u"w1"_s, u"hi"_s, kAna, 100);
    const QMap<QString, QString> one { { kAna, u"👍"_s } };
    // Repeats the rules for rows the chat has not loaded. The empty reaction here leaves "emoji"
    // out altogether, which must remove the sender's entry just as an empty string does.
    const std::vector<TargetCase> cases {
        { "member_reaction_joins_the_others", withReactions(byAna, one), kBo, false,
            { { "op", "react" }, { "emoji", "🎉" } }, u"hi"_s, { { kAna, u"👍"_s }, { kBo, u"🎉"_s } } },
        { "reaction_of_nine_units_is_ignored", withReactions(byAna, one), kBo, false,
            { { "op", "react" }, { "emoji", "123456789" } }, u"hi"_s, one },
        { "empty_reaction_removes_the_senders_entry", withReactions(byAna, one), kAna, false, { { "op", "react" } },
            u"hi"_s },
        { "sender_unsends", byAna, kAna, false, { { "op", "unsend" } }, std::nullopt },
        { "member_cannot_unsend_anothers_row", byAna, kBo, false, { { "op", "unsend" } }, u"hi"_s },
        { "self_sync_unsends_my_row", own(u"m1"_s, u"w1"_s, u"mine"_s, 100), kMe, true, { { "op", "unsend" } },
            std::nullopt },
        { "self_sync_cannot_edit_a_members_row", byAna, kMe, true, { { "op", "edit" }, { "text", "x" } }, u"hi"_s },
        { "sender_edits", byAna, kAna, false, { { "op", "edit" }, { "text", "hello" } }, u"hello"_s },
        { "member_votes_on_a_poll_row", ofKind(own(u"m1"_s, u"w1"_s, QString::fromUtf8(kPoll), 100), MediaKind::poll),
            kBo, false, { { "op", "poll_vote" }, { "opt", 0 } },
            uR"({"q":"Lunch?","o":["pizza","soup"],"v":{"bo-0000001":0}})"_s },
        { "vote_on_a_text_row_is_ignored", byAna, kBo, false, { { "op", "poll_vote" }, { "opt", 0 } }, u"hi"_s },
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        await(m_messages.clearMessages(kGroupChat));
        // Stored but not loaded, so the control has to find w1 in the database.
        put(kGroupChat, c.message);
        control(c.from, target(c.ctl), { .selfSync = c.selfSync });
        const auto inStore = stored(kGroupChat, u"w1"_s);
        ASSERT_EQ(inStore.has_value(), c.text.has_value());
        if (!c.text)
            continue;
        EXPECT_EQ(inStore->text(), *c.text);
        EXPECT_EQ(inStore->reactionsBy(), c.reactions);
    }
}

TEST_F(GroupControlsTest, an_unsend_of_an_unknown_message_is_noted_for_its_sender_unless_self_synced)
{
    // No message w1 exists, so the unsend is noted under its sender and wire id.
    control(kAna, target({ { "op", "unsend" } }));
    // The self-synced unsend of w2 leaves no note, which is why one entry remains.
    control(kMe, { { "op", "unsend" }, { "target", "w2" } }, { .selfSync = true });
    EXPECT_TRUE(m_effects->wasDeletedAhead(kAna, u"w1"_s));
    EXPECT_EQ(m_effects->deletedAhead().size(), 1u);
}

TEST_F(GroupControlsTest, kept_originals_refuse_a_members_edit_of_a_seen_message)
{
    // Ana is the message's sender, and her edit would pass in the tables above. Here it is refused
    // because her originals are kept and the message has been seen.
    m_keepOriginals = { kAna };
    Message seen = incoming(u"m1"_s, u"w1"_s, u"hi"_s, kAna, 100);
    seen.setSeenAt(120);
    put(kGroupChat, seen, true);
    control(kAna, target({ { "op", "edit" }, { "text", "changed" } }));
    EXPECT_EQ(findByWire(group(), u"w1"_s)->text(), u"hi"_s);
    // The refusal is logged with the operation and a mark that it happened in a group.
    EXPECT_EQ(logged(u"trust"_s, u"kept_original"), (std::vector<std::string> { R"({"op":"edit","grp":true})" }));
}

TEST_F(GroupControlsTest, my_message_turns_read_once_every_other_member_read_it)
{
    put(kGroupChat, own(u"m1"_s, u"w1"_s, u"hi"_s, 100), true);
    // The second target does not exist. It is counted in the logged "n" of 2 but does not hinder
    // the receipt for w1.
    const Json read { { "op", "grp_read" }, { "targets", { "w1", "w-unknown" } } };
    control(kAna, read);
    EXPECT_EQ(findByWire(group(), u"w1"_s)->status(), MessageStatus::delivered);
    // Ana's repeated receipt does not make her a second reader, and it adds no log entry: the log
    // below has one line for her and one for Bo.
    control(kAna, read);
    control(kBo, read);
    // Looked up again, since an earlier pointer into the chat's list need not outlive the
    // receipts.
    const Message* m = findByWire(group(), u"w1"_s);
    EXPECT_EQ(m->status(), MessageStatus::read);
    EXPECT_EQ(m->readBy(), (QSet<QString> { kAna, kBo }));
    EXPECT_EQ(m->readAt(), m_clock.nowMs());
    const auto inStore = stored(kGroupChat, u"w1"_s);
    EXPECT_EQ(inStore->status(), MessageStatus::read);
    EXPECT_EQ(inStore->readBy(), (QSet<QString> { kAna, kBo }));
    EXPECT_EQ(inStore->readAt(), m_clock.nowMs());
    EXPECT_EQ(logged(u"group"_s, u"read_in"),
        (std::vector<std::string> { R"({"from":"ana-00","n":2})", R"({"from":"bo-000","n":2})" }));
}

TEST_F(GroupControlsTest, only_an_admin_or_the_user_changes_the_disappearing_timer)
{
    // Bo is not an admin, so his request neither sets a timer nor saves anything.
    control(kBo, { { "op", "disappear" }, { "sec", 60 } });
    EXPECT_TRUE(m_disappearing.empty());
    control(kAna, { { "op", "disappear" }, { "sec", 3600 } });
    EXPECT_EQ(m_disappearing, (std::map<QString, qint64> { { kGroupChat, 3600 } }));
    // Without "sec" the timer counts as 0, which turns it off and removes the chat's entry instead
    // of storing a zero.
    control(kMe, { { "op", "disappear" } }, { .selfSync = true });
    EXPECT_TRUE(m_disappearing.empty());
    // One save for Ana's change and one for the user's; Bo's refused request caused none.
    EXPECT_EQ(m_disappearingSaves, 2);
    // The text names the member or says "You" for a self-synced control, and 3600 seconds are
    // written as 1 hour.
    EXPECT_EQ(m_notices,
        (QStringList {
            u"g:grp1|:ana set disappearing messages to 1 hour"_s, u"g:grp1|You turned off disappearing messages"_s }));
    EXPECT_EQ(logged(u"group"_s, u"disappear_recv"), (std::vector<std::string> { R"({"sec":3600})", R"({"sec":0})" }));
}

TEST_F(GroupControlsTest, controls_from_outside_the_group_or_of_a_non_admin_change_nothing)
{
    // Cy is not in the group, so the typing signal must not show.
    control(kCy, { { "op", "typing" }, { "on", true } });
    control(kBo, { { "op", "echo_cascade" } });
    control(kAna, { { "op", "echo_cascade" } });
    EXPECT_FALSE(group().typing());
    EXPECT_TRUE(m_notices.isEmpty());
    // Ignored controls must not trigger a change notification either.
    EXPECT_EQ(m_notified, 0);
}

TEST_F(GroupControlsTest, each_members_typing_ends_six_seconds_after_their_last_on)
{
    // Counted from here in seconds: Ana starts at 0, Bo at 3, and Ana repeats her signal at 5. Her
    // end moves from 6 to 11, and Bo's is at 9.
    control(kAna, { { "op", "typing" }, { "on", true } });
    m_clock.advance(3s);
    control(kBo, { { "op", "typing" }, { "on", true } });
    m_clock.advance(2s);
    control(kAna, { { "op", "typing" }, { "on", true } });
    m_clock.advance(3s);
    // This is second 8: Ana is still shown, so her second signal has replaced the first time-out.
    EXPECT_EQ(group().typingMembers(), (QSet<QString> { kAna, kBo }));
    m_clock.advance(1s);
    // At second 9 Bo's six seconds are over, and his end leaves Ana's timer alone.
    EXPECT_EQ(group().typingMembers(), QSet<QString> { kAna });
    control(kAna, { { "op", "typing" }, { "on", false } });
    EXPECT_FALSE(group().typing());
    // An off signal also stops the timer, so it cannot fire later for a member who no longer
    // types.
    EXPECT_FALSE(m_typing->running(kGroupChat, kAna));
}

TEST_F(GroupControlsTest, a_peers_typing_ends_six_seconds_after_the_last_on)
{
    m_typing->peerTyping(kChat, true);
    m_clock.advance(4s);
    // The repeat at second 4 moves the end from 6 to 10, so the peer is still typing at second 9.
    m_typing->peerTyping(kChat, true);
    m_clock.advance(5s);
    EXPECT_TRUE(chat(kChat).typing());
    // Taken just before the last second, to show that the time-out notifies exactly once.
    const int before = m_notified;
    m_clock.advance(1s);
    EXPECT_FALSE(chat(kChat).typing());
    EXPECT_EQ(m_notified, before + 1);
    m_typing->peerTyping(kChat, true);
    m_typing->peerTyping(kChat, false);
    EXPECT_FALSE(chat(kChat).typing());
    // Off ends the typing at once and leaves no timer running for the chat.
    EXPECT_FALSE(m_typing->running(kChat));
}

class GroupCallTest : public GroupControlsTest {
protected:
    Json invite(const char* cid) const
    {
        // Carries no time of its own; tests add "ts" or pass relayAtMs to give the invitation an
        // age.
        return { { "op", "gcall" }, { "kind", "invite" }, { "gid", "grp1" }, { "cid", cid } };
    }
    // In milliseconds on the manual clock, the unit that relayAtMs takes.
    qint64 secondsAgo(qint64 s) const { return m_clock.nowMs() - s * 1000; }
};

TEST_F(GroupCallTest, an_invitation_older_than_sixty_seconds_is_stale)
{
    control(kAna, invite("call-1"), { .relayAtMs = secondsAgo(61) });
    // With no relay time passed, the age comes from the caller's "ts", which is in seconds. 90
    // seconds is past the limit, and the log names which clock decided.
    Json byCaller = invite("call-2");
    byCaller["ts"] = m_clock.nowMs() / 1000 - 90;
    control(kAna, byCaller);
    EXPECT_TRUE(m_rings.isEmpty());
    EXPECT_EQ(logged(u"gcall"_s, u"invite_stale"),
        (std::vector<std::string> { R"({"age_s":61,"by":"relay"})", R"({"age_s":90,"by":"caller"})" }));
}

TEST_F(GroupCallTest, fresh_invitations_ring_closing_leaves_end_the_ring_and_own_copies_go_the_sibling_way)
{
    // Exactly 60 seconds old still rings, while 61 is stale in the test above.
    const qint64 at = secondsAgo(60);
    control(kAna, invite("call-1"), { .relayAtMs = at });
    // An invitation without a call id rings nothing.
    control(kBo, { { "op", "gcall" }, { "kind", "invite" }, { "gid", "grp1" } });
    // Ends the ring of call-1, the call Ana invited to.
    control(kAna, { { "op", "gcall" }, { "kind", "leave" }, { "gid", "grp1" }, { "cid", "call-1" } });
    // The user's own invitation, copied from another device, must not ring here; it is passed on
    // as a sibling's signal.
    control(kMe, invite("call-2"), { .selfSync = true });
    // A signal of another group than its conversation's changes nothing.
    control(kAna, { { "op", "gcall" }, { "kind", "invite" }, { "gid", "grp2" }, { "cid", "call-3" } });
    // The list is complete and in order. The invitations without a call id and for grp2 left no
    // entry, and the ring keeps the relay's time.
    EXPECT_EQ(m_rings,
        (QStringList {
            u"ring|g:grp1|call-1|"_s + QString::number(at), u"over|grp1|ended|call-1"_s, u"sibling|grp1|invite"_s }));
}

TEST_F(GroupControlsTest, a_late_card_reaches_the_loaded_message_of_its_wire_id_from_its_sender_only)
{
    const Json card { { "u", "https://example.org/a" }, { "h", "example.org" }, { "t", "A page" } };
    // Both messages come from Ana and hold the same link, so the wire id alone can tell which one
    // the card belongs to.
    put(kGroupChat, incoming(u"m0"_s, u"w0"_s, u"see https://example.org/a"_s, kAna, 90), true);
    put(kGroupChat, incoming(u"m1"_s, u"w1"_s, u"see https://example.org/a"_s, kAna, 100), true);
    // Bo did not send w1, so his card is dropped.
    control(kBo, target({ { "op", "lp" }, { "lp", card } }));
    EXPECT_FALSE(findByWire(group(), u"w1"_s)->linkPreview());
    control(kAna, target({ { "op", "lp" }, { "lp", card } }));
    EXPECT_FALSE(findByWire(group(), u"w0"_s)->linkPreview());
    // Fatal when the card is missing from the loaded message; after it, the stored row is read for
    // the same card, and w0 must have none in either place.
    ASSERT_TRUE(findByWire(group(), u"w1"_s)->linkPreview());
    EXPECT_EQ(stored(kGroupChat, u"w1"_s)->linkPreview()->title(), u"A page"_s);
    EXPECT_FALSE(stored(kGroupChat, u"w0"_s)->linkPreview());
}

} // namespace
} // namespace velkani
