// Message placement: a message's place in its list, the request and block
// tests, accepting a request (once, and never for a blocked account), the
// system notice as stored in a real database, and notification targets.

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/boot/id_counters.h"
#include "app/state/message_placement.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/manual_clock.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// A fixed 32-byte key written as a blob literal of 64 hex digits, used by the one test here that
// opens a real database.
const QString kStoreKey = u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s;

// The contact id is always "c1", which is the chat id the database test reads back. Leaving the
// account empty gives a chat with no account behind it.
Conversation chatWith(const std::optional<QString>& accountId, QList<Message> messages = {})
{
    return Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountId), std::move(messages));
}

// Runs the placement against recorders: the hooks note whom it would send to, and the callback
// counts notifications. Members are built in the order they are declared, so settings, store and
// ids must stay above m_placement, which receives them.
class MessagePlacementTest : public test::StateTest {
protected:
    void SetUp() override
    {
        test::StateTest::SetUp();
        m_placement.hooks.maybeSendAvatar = [this](const QString& peer) { m_avatarsTo.append(peer); };
        m_placement.hooks.sendDeviceListTo = [this](const QString& peer) { m_deviceListsTo.append(peer); };
    }

    std::optional<QString> storedRequests() { return await(m_settings->readRequests()); }

    test::ManualClock m_clock;
    std::shared_ptr<SecureStore> m_settings = std::make_shared<SecureStore>();
    MessageStore m_messages;
    IdCounters m_ids { [] { return u"tag"_s; } };
    int m_notified = 0;
    MessagePlacement m_placement { m_settings, m_messages, m_ids, [this] { ++m_notified; } };
    QStringList m_avatarsTo;
    QStringList m_deviceListsTo;
};

TEST_F(MessagePlacementTest, accepting_a_request_twice_acts_once_and_sends_only_to_that_peer)
{
    m_placement.pendingRequests = { u"acct-111111"_s, u"acct-222222"_s };
    const Conversation chat = chatWith(u"acct-111111"_s);
    m_placement.acceptRequest(chat);
    // The first call removes the pending request, so this one finds nothing to accept. Every count
    // below would be two if acceptance did not depend on that.
    m_placement.acceptRequest(chat);
    EXPECT_EQ(logged(u"trust"_s, u"request_accepted"), (std::vector<std::string> { R"({"from":"acct-1"})" }));
    EXPECT_EQ(m_deviceListsTo, QStringList { u"acct-111111"_s });
    EXPECT_EQ(m_avatarsTo, QStringList { u"acct-111111"_s });
    EXPECT_EQ(m_notified, 1);
    EXPECT_FALSE(m_placement.isRequest(u"acct-111111"_s));
    EXPECT_EQ(storedRequests(), uR"(["acct-222222"])"_s);
}

TEST_F(MessagePlacementTest, a_blocked_or_unknown_account_is_never_accepted_or_sent_to)
{
    // Set directly and never saved, so the settings start without a request list. Finding none at
    // the end proves that no refused call wrote one.
    m_placement.pendingRequests = { u"acct-333333"_s };
    m_placement.blocked = { u"acct-333333"_s };
    // Three different refusals: an account that is pending but blocked, a chat with no account,
    // and an account that never asked.
    m_placement.acceptRequest(chatWith(u"acct-333333"_s));
    m_placement.acceptRequest(chatWith(std::nullopt));
    m_placement.acceptRequest(chatWith(u"acct-444444"_s));
    EXPECT_TRUE(m_placement.isRequest(u"acct-333333"_s));
    EXPECT_TRUE(m_avatarsTo.isEmpty());
    EXPECT_TRUE(m_deviceListsTo.isEmpty());
    EXPECT_EQ(m_notified, 0);
    EXPECT_TRUE(logged(u"trust"_s, u"request_accepted").empty());
    EXPECT_FALSE(storedRequests());
}

TEST_F(MessagePlacementTest, membership_tests_of_no_account_are_false)
{
    // A null string is put in both sets on purpose. A lookup that turned "no account" into an
    // empty id would find it and wrongly answer true; the last check shows that the entry can be
    // found.
    m_placement.pendingRequests = { QString() };
    m_placement.blocked = { QString() };
    EXPECT_FALSE(m_placement.isRequest(std::nullopt));
    EXPECT_FALSE(m_placement.isBlocked(std::nullopt));
    EXPECT_TRUE(m_placement.isBlocked(QString()));
}

TEST_F(MessagePlacementTest, an_older_message_lands_at_its_time_and_a_newer_one_at_the_end)
{
    // The list starts with times 100 and 300. Then 200 goes between them, 400 to the end and 50 to
    // the front, which gives m0, m1, m3, m2, m4.
    Conversation chat = chatWith(u"a"_s, { Message(u"m1"_s, true, u"x"_s, 100), Message(u"m2"_s, true, u"x"_s, 300) });
    m_placement.placeMessage(chat, Message(u"m3"_s, false, u"x"_s, 200));
    m_placement.placeMessage(chat, Message(u"m4"_s, false, u"x"_s, 400));
    m_placement.placeMessage(chat, Message(u"m0"_s, false, u"x"_s, 50));
    QStringList order;
    for (const Message& m : chat.messages())
        order.append(m.id());
    EXPECT_EQ(order, (QStringList { u"m0"_s, u"m1"_s, u"m3"_s, u"m2"_s, u"m4"_s }));
}

TEST_F(MessagePlacementTest, a_system_notice_is_stored_read_and_not_mine)
{
    // The library's path has to be in the environment before ensureCipherLibrary runs, and the
    // store can be opened only after that.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    await(m_messages.open(kStoreKey));
    ASSERT_TRUE(m_messages.isOpen());
    Conversation chat = chatWith(u"a"_s, { Message(u"m1"_s, true, u"x"_s, 100) });
    EXPECT_TRUE(await(m_placement.insertSystemNotice(chat, u"Ana joined"_s)));
    // The notice is placed and stored without a notification, so a caller that wants the screen
    // refreshed has to see to it.
    EXPECT_EQ(m_notified, 0);
    ASSERT_EQ(chat.messages().size(), 2);
    const Message& placed = chat.messages().last();
    EXPECT_EQ(placed.id(), u"sys1000"_s);
    EXPECT_EQ(placed.t(), m_clock.nowMs());

    const QList<Message> stored = await(m_messages.loadAllMessages(u"c1"_s));
    // One row, not two: m1 was only ever in the loaded list, so the row found is the one
    // insertSystemNotice wrote.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id(), u"sys1000"_s);
    EXPECT_EQ(stored[0].text(), u"Ana joined"_s);
    EXPECT_FALSE(stored[0].mine());
    EXPECT_TRUE(stored[0].system());
    EXPECT_EQ(stored[0].status(), MessageStatus::read);
    // Closed and drained before the fixture goes, so that no queued database work outlives the
    // store.
    await(m_messages.close());
    databaseThread().drain();
}

TEST(NotificationTarget, splits_the_payload_at_the_first_wire_mark)
{
    struct Row {
        const char* payload;
        NotificationTarget target;
    };
    // Only the first "#e:" splits, so a wire id may contain the mark itself, and a chat id may
    // contain colons. No mark means no wire id, while a mark with nothing after it gives an empty
    // one; the two are kept apart.
    const std::vector<Row> rows {
        { "msg:c1#e:w5-a#e:b", { u"c1"_s, u"w5-a#e:b"_s } },
        { "msg:c1", { u"c1"_s, std::nullopt } },
        { "msg:g:team#e:", { u"g:team"_s, QString() } },
        { "msg:", { QString(), std::nullopt } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload);
        EXPECT_EQ(MessagePlacement::notificationTarget(QString::fromUtf8(row.payload)), row.target);
    }
}

} // namespace
} // namespace velkani
