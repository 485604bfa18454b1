// The steps a person's message passes before it is stored: out of the
// archive, its conversation found or made (one row per account in the
// store), the default screen protection inherited, wire ids already held;
// and the contact an invite adds, with the token its first messages carry.

#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/peers/peers_family.h"
#include "tests/state/road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// A wire id counts as held when a message from the other side carries it or when it is in the
// conversation's list of past ids. An id on one's own message does not count, or a peer could not
// use the same one.
TEST(AlreadyHaveWire, only_the_other_sides_messages_and_past_wire_ids_count)
{
    Message mine(u"m1"_s, true, u"mine"_s, 1);
    mine.setWireId(u"w-mine"_s);
    Message theirs(u"in1"_s, false, u"theirs"_s, 2);
    theirs.setWireId(u"w-theirs"_s);
    // The last argument is the list of past wire ids, which stand for messages no longer among the
    // loaded ones.
    const Conversation chat(
        Contact(u"c1"_s, u"Bob"_s, u"bob"_s), { mine, theirs }, 0, true, std::nullopt, std::nullopt, { u"w-past"_s });
    struct Row {
        const char* name;
        std::optional<QString> wire;
        bool held;
    };
    const Row rows[] {
        { "no wire id", std::nullopt, false },
        { "only my own message", u"w-mine"_s, false },
        { "their loaded message", u"w-theirs"_s, true },
        { "a past wire id", u"w-past"_s, true },
        { "unknown", u"w-new"_s, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppState::_alreadyHaveWire(chat, row.wire), row.held);
    }
}

class BootstrapTest : public RoadTest { };

TEST_F(BootstrapTest, an_archived_conversation_comes_back_and_a_new_one_inherits_the_protection_default)
{
    PeerSide bob = peer();
    // Both settings are written before boot(), which loads them. The archive is a JSON array of
    // account ids.
    put(u"velkani.archived"_s, qstr(Json::array({ bob.peer->id.toStdString() }).dump()));
    put(u"velkani.protect_default"_s, u"1"_s);
    boot();
    ASSERT_TRUE(state().collections().archived.contains(bob.peer->id));

    const QString id = sendText(bob, u"back"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_FALSE(state().collections().archived.contains(bob.peer->id));
    // Memory is already right at the acknowledgement, but the stored copy is awaited by itself.
    // Removing the only entry leaves an empty array, not a missing key.
    VELKANI_WAIT_EQ(stored(u"velkani.archived"_s), std::optional<QString>(u"[]"_s));
    // Bob had no conversation yet, so his first message makes one, and only a new one takes the
    // default.
    EXPECT_TRUE(state().collections().protectedByMe.contains(bob.peer->id));
    EXPECT_EQ(count(u"trust"_s, u"protect_default"), 1u);
}

TEST_F(BootstrapTest, a_contact_row_of_the_account_under_another_id_reloads_the_conversations)
{
    boot();
    PeerSide bob = peer();
    // The row goes straight into the database, past the state, which the null check below
    // confirms. A message from an unknown account would otherwise get a contact named "c" plus the
    // account id.
    ASSERT_TRUE(await(state().messageStore().upsertContact(
        Contact(u"c1001"_s, u"Bob"_s, u"bob"_s, false, bob.peer->id), Clock::instance().nowMs(), 0)));
    ASSERT_EQ(chatWith(bob.peer->id), nullptr);

    const QString id = sendText(bob, u"hello"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    VELKANI_WAIT_EQ(count(u"contact"_s, u"row_reconciled"), 1u);
    ASSERT_NE(chatWith(bob.peer->id), nullptr);
    // The existing row wins: the chat carries c1001, so the account does not end up with two rows.
    EXPECT_EQ(chatWith(bob.peer->id)->contact().id(), u"c1001"_s);
}

TEST_F(BootstrapTest, an_invite_adds_its_contact_unquarantined_and_its_token_goes_once_the_contact_wrote)
{
    boot();
    PeerSide bob = peer();
    // The result is an error when it has a value and success when it is empty. A malformed account
    // id is refused here, and the user's own id just below.
    EXPECT_TRUE(await(state().peers().addContactFromInvite(VelkaniInvite { u"no good"_s, std::nullopt, std::nullopt }))
                    .has_value());
    EXPECT_TRUE(
        await(state().peers().addContactFromInvite(VelkaniInvite { me(), std::nullopt, std::nullopt })).has_value());

    EXPECT_EQ(await(state().peers().addContactFromInvite(VelkaniInvite { bob.peer->id, u"Bobby"_s, u"tok-out"_s })),
        std::nullopt);
    ASSERT_NE(chatWith(bob.peer->id), nullptr);
    EXPECT_TRUE(state().hasContact(bob.peer->id));
    EXPECT_FALSE(state().isRequest(bob.peer->id));
    // This is the token the other side issued. It is kept for outgoing messages until Bob has
    // written.
    EXPECT_EQ(state().preAuthOutFor(bob.peer->id), u"tok-out"_s);
    VELKANI_WAIT_TRUE(stored(u"velkani.preauth"_s).value_or(QString()).contains(u"tok-out"_s));

    const QString id = sendText(bob, u"thanks"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    // Bob's message shows that he has the contact, so the token is dropped from memory and then
    // from the store.
    EXPECT_EQ(state().preAuthOutFor(bob.peer->id), std::nullopt);
    VELKANI_WAIT_TRUE(!stored(u"velkani.preauth"_s).value_or(QString()).contains(u"tok-out"_s));
    EXPECT_FALSE(state().isRequest(bob.peer->id));
    // The invite made the chat; the contact's first message found it.
    EXPECT_EQ(count(u"contact"_s, u"added"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"convo_auto"), 0u);
}

} // namespace
} // namespace velkani::test
