// What the home shell and the chat list ask of a booted account joined to
// the local relay, over the real encrypted database: the listed chats, the
// contacts a group may take, creating a group (stored with its notice, its
// signed metadata sealed for every member), the message search over all
// chats, the invite link's pre-authorisation, the call log's marks and
// switching connected mode on.
#include "app/data/invites.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/my_invite.h"
#include "app/state/groups/group_creation.h"
#include "app/state/groups/groups_family.h"
#include "app/state/messages/messages_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Follows the requests of the home shell from the state's families down to the store and the
// relay. SendRoadTest supplies the booted account, its chats and two relay peers; HomeRoadTest
// adds a count of change notifications and a filter over the sealed payloads. Tests change the
// conversation list or the store, call a family, then compare ids, stored rows, log lines and what
// was sealed for a peer. Sending and saving go on after a call returns, so those results are
// awaited with the VELKANI_WAIT macros.
QStringList idsOf(const QList<Conversation>& conversations)
{
    QStringList ids;
    for (const Conversation& conversation : conversations)
        ids.append(conversation.contact().id());
    return ids;
}

class HomeRoadTest : public SendRoadTest {
protected:
    // A fatal failure in the base SetUp leaves that function but not this one, hence the check
    // before state() is used. Connecting after the base has finished keeps the notifications of
    // the boot out of m_notified.
    void SetUp() override
    {
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        QObject::connect(&state(), &AppState::changed, [this] { ++m_notified; });
    }

    // Returns copies picked from everything sealed so far, so a test calls it again on each wait
    // to see payloads that arrived later.
    std::vector<Json> metaSealedFor(const QString& to) const
    {
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == to && sealed.payload.contains("grp_meta"))
                out.push_back(sealed.payload);
        }
        return out;
    }

    int m_notified = 0;
};

TEST_F(HomeRoadTest, the_chat_list_leaves_out_focus_collections_and_echo_groups_whose_unread_is_the_echo_activity)
{
    // The EchoMeta at the end is what makes this an echo group; the plain group below is built
    // without one and stays in the chat list.
    const Group echo(u"e1"_s, u"Night owls"_s, { me(), m_peer.id }, { m_peer.id }, 2, m_peer.id, QString(),
        std::nullopt, false, {}, 0, EchoMeta(u"owls"_s, u"key"_s));
    const Group plain(u"g2"_s, u"Book club"_s, { me(), m_peer.id }, { me() }, 1, me());
    QList<Conversation>& list = state().conversations();
    list.insert(1, Conversation(Contact(u"g:e1"_s, u"Night owls"_s, QString()), {}, 4, true, echo));
    list.append(Conversation(Contact(u"g:g2"_s, u"Book club"_s, QString()), {}, 7, true, plain));
    list.append(Conversation(Contact(u"f:2"_s, u"Later"_s, QString()), {}, 2));

    EXPECT_EQ(idsOf(state().chats().chatConversations()),
        (QStringList {
            kPeerChat, kTimedChat, Contact::kSavedSelfId, kDemoChat, kUnlinkedChat, kGroupChat, u"g:g2"_s }));
    // The 4 is the unread count of the echo group alone. The 7 of the plain group and the 2 of
    // "f:2" are not added.
    EXPECT_EQ(state().chats().echoActivity(), 4);
}

TEST_F(HomeRoadTest, a_group_may_take_linked_people_that_are_not_demonstrations_the_official_account_or_blocked)
{
    state().conversations().append(
        Conversation(Contact(u"official"_s, u"Velkani"_s, u"velkani"_s, false, OfficialAccount::accountId()), {}));
    EXPECT_EQ(idsOf(state().groups().groupEligibleContacts()), (QStringList { kPeerChat, kTimedChat }));

    // Partial block flags leave a contact eligible; a full block does not.
    state().contacts().setBlockFlag(m_peer.id, 1, true);
    // m_other is the account behind kTimedChat, so the full block takes that chat out, while the
    // flag set on m_peer leaves kPeerChat in.
    state().contacts().setBlocked(m_other.id, true);
    EXPECT_EQ(idsOf(state().groups().groupEligibleContacts()), (QStringList { kPeerChat }));
}

TEST_F(HomeRoadTest, a_refused_group_leaves_its_sentence_and_changes_nothing)
{
    QStringList tooMany;
    // The loop makes kMaxMembers different ids, so dropping duplicates cannot shrink the list.
    // With the user counted in, the group is one member over the limit.
    for (int i = 0; i < GroupCreation::kMaxMembers; ++i)
        tooMany.append(u"a%1b2c3d4"_s.arg(i));
    struct Case {
        QString name;
        QStringList members;
        QString error;
    };
    // A name of blanks counts as no name, and the reserved word is found in any case and in the
    // middle of a name. The user's own id and blank ids do not count as members, so the fourth
    // case has nobody to add.
    const auto cases = std::vector<Case> {
        { u"   "_s, { m_peer.id }, u"Give the group a name."_s },
        { QString(), { m_peer.id }, u"Give the group a name."_s },
        { u"My VELKANI club"_s, { m_peer.id }, OfficialAccount::reservedMessage(u"group name"_s) },
        { u"Team"_s, { me(), u"  "_s, QString() }, u"Pick at least one contact to add."_s },
        { u"Team"_s, tooMany, u"A group can have up to 64 members (including you)."_s },
    };
    const QStringList before = idsOf(state().conversations());
    const QStringList storedBefore = await(state().messageStore().loadGroups()).keys();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        EXPECT_EQ(await(state().groups().createGroup(c.name, c.members)), std::nullopt);
        EXPECT_EQ(state().groups().groupOpError(), c.error);
    }
    EXPECT_EQ(idsOf(state().conversations()), before);
    EXPECT_EQ(await(state().messageStore().loadGroups()).keys(), storedBefore);
    EXPECT_EQ(count(u"group"_s, u"created"), 0u);
    // A refusal is left in groupOpError for the caller to read and sends no change notification.
    EXPECT_EQ(m_notified, 0);
}

TEST_F(HomeRoadTest, a_new_group_is_stored_first_in_the_list_with_its_notice_and_its_metadata_goes_to_each_member)
{
    // The refusal comes first on purpose, so that the success below has an old error to clear.
    ASSERT_EQ(await(state().groups().createGroup(QString(), { m_peer.id })), std::nullopt);
    ASSERT_FALSE(state().groups().groupOpError().isEmpty());

    // Five entries make three members: the padded repeat of m_peer.id is trimmed and dropped, the
    // empty one is ignored, and the user's own id adds nobody.
    const auto created = await(
        state().groups().createGroup(u"  Hikers "_s, { m_peer.id, u" "_s + m_peer.id, m_other.id, me(), QString() }));
    ASSERT_TRUE(created);
    EXPECT_TRUE(state().groups().groupOpError().isEmpty()) << "a success clears the last refusal";
    ASSERT_TRUE(created->group());
    const Group& group = *created->group();
    EXPECT_EQ(group.id().size(), 22);
    EXPECT_EQ(created->contact().id(), u"g:"_s + group.id());
    EXPECT_EQ(created->contact().nickname(), u"Hikers"_s);
    EXPECT_EQ(group.name(), u"Hikers"_s);
    EXPECT_EQ(group.members(), (QStringList { me(), m_peer.id, m_other.id }));
    EXPECT_EQ(group.admins(), QStringList { me() });
    EXPECT_EQ(group.epoch(), 1);
    EXPECT_EQ(group.createdBy(), me());
    EXPECT_EQ(state().conversations().front().contact().id(), created->contact().id());
    EXPECT_EQ(state().contacts().contactDisplay(*created), u"::Hikers"_s);

    const QString notice = u"You created \u201CHikers\u201D \u00B7 3 members. End-to-end encrypted, quantum-safe."_s;
    ASSERT_EQ(created->messages().size(), 1);
    EXPECT_TRUE(created->messages().front().system());
    EXPECT_EQ(created->messages().front().text(), notice);
    const QList<Message> stored = storedIn(created->contact().id());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().text(), notice);
    const auto storedGroups = await(state().messageStore().loadGroups());
    ASSERT_TRUE(storedGroups.contains(group.id()));
    EXPECT_EQ(storedGroups.find(group.id()).value(), group);
    EXPECT_EQ(logged(u"group"_s, u"created"), std::vector<std::string> { R"({"n":3})" });
    EXPECT_EQ(m_notified, 1);

    for (const RelayPeer* member : { &m_peer, &m_other }) {
        SCOPED_TRACE(member->id.toStdString());
        // The metadata is sealed after createGroup has returned, so it is waited for. A size of
        // exactly 1 also rules out a second copy already sent.
        VELKANI_WAIT_EQ(metaSealedFor(member->id).size(), 1u);
        const Json message = metaSealedFor(member->id).front();
        EXPECT_EQ(message["grp"]["id"], group.id().toStdString());
        EXPECT_EQ(message["grp"]["e"], 1);
        EXPECT_EQ(message["grp_meta"]["op"], "create");
        EXPECT_EQ(message["grp_meta"]["name"], "Hikers");
        EXPECT_TRUE(message.contains("sig"));
    }
    // "to" counts the receivers, so the three members less the user give 2.
    VELKANI_WAIT_EQ(logged(u"group"_s, u"meta_sent"), std::vector<std::string> { R"({"op":"create","to":2,"e":1})" });
}

TEST_F(HomeRoadTest, the_search_over_all_chats_drops_locations_contact_cards_payments_and_polls_keeping_order)
{
    struct Row {
        QString chat;
        QString text;
        MediaKind kind;
        bool found;
    };
    const auto rows = std::vector<Row> {
        { kPeerChat, u"Hiking on Sunday?"_s, MediaKind::none, true },
        { kTimedChat, u"hiking trail"_s, MediaKind::location, false },
        { kPeerChat, u"Hiking guide"_s, MediaKind::contact, false },
        { kTimedChat, u"hiking fund"_s, MediaKind::pay, false },
        { kGroupChat, u"Hiking where?"_s, MediaKind::poll, false },
        { kGroupChat, u"hiking.jpg"_s, MediaKind::image, true },
        { kTimedChat, u"no match here"_s, MediaKind::none, false },
        { kTimedChat, u"HIKING boots"_s, MediaKind::none, true },
    };
    // The rows are placed oldest first and the search answers newest first, so prepending gives
    // "HIKING boots", then "hiking.jpg", then "Hiking on Sunday?".
    QStringList expected;
    for (const Row& row : rows) {
        const Message placed = placeMine(row.chat, row.text, [&](Message& m) { m.setMediaKind(row.kind); });
        if (row.found)
            expected.prepend(placed.id());
    }
    const auto hits = await(state().messages().searchAllChats(u" hiking "_s));
    QStringList found;
    for (const auto& [chatId, message] : hits) {
        found.append(message.id());
        // Looks the message up in the chat named by the hit, so a right message paired with a
        // wrong chat id would fail.
        EXPECT_EQ(storedIn(chatId).contains(message), true);
    }
    EXPECT_EQ(found, expected) << "newest first, kinds shown as text only";
    EXPECT_TRUE(await(state().messages().searchAllChats(u"  "_s)).isEmpty());
}

TEST_F(HomeRoadTest, the_invite_link_carries_a_token_with_six_days_left_minting_one_only_when_none_has)
{
    const qint64 now = m_clock.nowMs();
    // This token lasts exactly kTokenFreshMs, which is not enough: only one with more time left
    // would be reused. The next one ends at this very moment and is dropped when the new token is
    // made, so the log counts two, "ending" and the new one.
    state().issuePreAuth(u"ending"_s, now + MyInvite::kTokenFreshMs);
    state().issuePreAuth(u"gone"_s, now);

    const std::optional<QString> link = state().contacts().myInviteUri();
    ASSERT_TRUE(link);
    const auto invite = VelkaniInvite::tryParse(*link);
    ASSERT_TRUE(invite);
    EXPECT_TRUE(link->startsWith(u"velkani://add?"_s));
    EXPECT_EQ(invite->accountId, me());
    EXPECT_EQ(invite->handle, kHandle);
    ASSERT_TRUE(invite->preAuth);
    EXPECT_EQ(invite->preAuth->size(), 16);
    EXPECT_NE(invite->preAuth, u"ending"_s);
    EXPECT_EQ(logged(u"trust"_s, u"preauth_minted"), std::vector<std::string> { R"({"n":2})" });

    EXPECT_EQ(state().contacts().myInviteUri(), link) << "the minted token is reused";
    EXPECT_EQ(count(u"trust"_s, u"preauth_minted"), 1u);
    VELKANI_WAIT_TRUE(stored(u"velkani.preauth"_s).value_or(QString()).contains(*invite->preAuth));
    const Json saved = Json::parse(stored(u"velkani.preauth"_s)->toStdString());
    EXPECT_EQ(saved["issued"][invite->preAuth->toStdString()], now + MyInvite::kTokenLifeMs);
    EXPECT_FALSE(saved["issued"].contains("gone"));
}

TEST_F(HomeRoadTest, a_missed_call_newer_than_the_seen_time_marks_the_calls_until_they_are_seen)
{
    const qint64 seenAt = m_clock.nowMs() - 60'000;
    struct Call {
        bool incoming;
        QString reason;
        bool connected;
        qint64 ts;
    };
    // Only the last row is a missed call after the seen time.
    const auto calls = std::vector<Call> {
        { true, u"missed"_s, false, seenAt - 1 },
        { true, u"hangup"_s, true, seenAt + 1 },
        { true, u"answeredElsewhere"_s, false, seenAt + 2 },
        { false, u"missed"_s, false, seenAt + 3 },
        { true, u"missed"_s, false, seenAt + 4 },
    };
    // The first four rows leave nothing unseen; the fifth does.
    for (const size_t n : { calls.size() - 1, calls.size() }) {
        SCOPED_TRACE(testing::Message() << n << " calls");
        // Without clearing, the second round would add its five calls to the four already stored,
        // and the wait for n entries would not be met.
        await(state().messageStore().clearCallLog());
        for (size_t i = 0; i < n; ++i) {
            const Call& c = calls[i];
            await(state().messageStore().insertCallLog(kPeerChat, false, c.incoming, c.reason, c.connected, c.ts, 0));
        }
        put(u"velkani.calls_seen_at"_s, QString::number(seenAt));
        restart();
        auto loading = state().loadSettings();
        VELKANI_WAIT_TRUE(state().values().dataReady);
        VELKANI_WAIT_EQ(state().storeBacked().callLog.size(), n);
        EXPECT_EQ(state().chats().hasUnseenMissedCall(), n == calls.size());
    }
    int notified = 0;
    // restart() has put a new state in place, which the counter from SetUp does not hear. The
    // local one is connected after the load, so it counts just the two calls below.
    QObject::connect(&state(), &AppState::changed, [&] { ++notified; });
    state().chats().markCallsSeen();
    state().chats().markCallsSeen();
    EXPECT_FALSE(state().chats().hasUnseenMissedCall());
    EXPECT_EQ(notified, 1);
    // The saved time is that of the newest logged call, seenAt + 4, although the clock stands 60
    // seconds past seenAt.
    VELKANI_WAIT_EQ(stored(u"velkani.calls_seen_at"_s), QString::number(seenAt + 4));
}

class HomeConnectTest : public RelayStateTest { };

TEST_F(HomeConnectTest, switching_connected_mode_on_saves_it_and_joins_the_relay)
{
    // Turned off in memory first, so that setConnectedMode has something to switch. The relay is
    // joined after the call returns, which is why the live channel is waited for while the saved
    // setting is read at once.
    state().update([](AppStateValues& v) { v.connected = false; });
    await(state().contacts().setConnectedMode());
    EXPECT_TRUE(state().connectedMode());
    EXPECT_EQ(stored(u"velkani.connected"_s), u"1"_s);
    EXPECT_EQ(count(u"relay"_s, u"connect_on"), 1u);
    VELKANI_WAIT_TRUE(state().channelLive());
    EXPECT_TRUE(state().values().accountId);
}

} // namespace
} // namespace velkani::test
