// Receipts and typing in and the one-to-one control dispatcher: over the
// real encrypted message database and the manual clock, with the
// conversations in memory as the state holds them; then the same road
// through the state's relay events and controls.

#include "app/net/relay/relay_event.h"
#include "app/state/inbound/control_dispatch.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/inbound/receipts_in.h"
#include "app/state/inbound/typing_timers.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/controls_fixture.h"
#include "tests/state/fresh_log.h"
#include "tests/state/store_fixture.h"
#include "tests/support/wait.h"

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

using test::kAna;
using test::kBo;
using test::kChat;
using test::kCy;
using test::kGroupChat;
using test::kMe;
using test::own;

// My message as the send road leaves it: stored, not yet on its way.
Message sending(const QString& id, const QString& wire)
{
    Message m = own(id, wire, u"hi"_s, 100);
    // Set explicitly so that the tests can show a receipt taking effect even when it arrives
    // before the send has been marked as done.
    m.setStatus(MessageStatus::sending);
    return m;
}

// Without a sender the "from" field is left out altogether instead of being set to null, because a
// receipt with no sender is a case of its own: it still applies.
Json receipt(const QString& wire, const char* kind, std::optional<QString> from = std::nullopt)
{
    Json r { { "id", wire }, { "kind", kind } };
    if (from)
        r["from"] = *from;
    return r;
}

// Runs ReceiptsIn on messages that live in two places, the conversations in memory and the
// database. loaded() reads the first and stored() the second, and most checks compare both, since
// a receipt has to change them alike.
class ReceiptsInTest : public test::ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        test::startWithFreshLog(m_clock, m_mark);
        // Built after the base SetUp because it takes its context from there; TearDown releases it
        // before the base for the same reason.
        m_in = std::make_unique<ReceiptsIn>(context());
    }
    void TearDown() override
    {
        m_in.reset();
        ControlsTest::TearDown();
    }

    void handle(const Json& r) { await(m_in->handleReceipt(r)); }
    Message& loaded(const QString& conversationId, const QString& wire)
    {
        // Throws when the message is missing, so the test fails there instead of following a null
        // pointer. The reference points into the conversation's own list, so don't keep it across
        // a change to that list.
        Message* m = findByWire(chat(conversationId), wire);
        if (!m)
            throw std::logic_error("no such message");
        return *m;
    }

    std::unique_ptr<ReceiptsIn> m_in;
};

TEST_F(ReceiptsInTest, read_on_a_sending_message_reads_it_with_one_instant_for_both_times)
{
    m_clock.advance(5s);
    // The last argument also puts the message into the conversation in memory; without it only the
    // database row exists, as in the test of messages not loaded.
    put(kChat, sending(u"m1"_s, u"w1"_s), true);
    handle(receipt(u"w1"_s, "read", kAna));

    // The manual clock moves only when a test advances it, so the time read after the call is
    // still the instant the receipt was stamped with.
    const qint64 now = m_clock.nowMs();
    const Message& m = loaded(kChat, u"w1"_s);
    EXPECT_EQ(m.status(), MessageStatus::read);
    EXPECT_EQ(m.deliveredAt(), now);
    EXPECT_EQ(m.readAt(), now);
    const auto inStore = stored(kChat, u"w1"_s);
    ASSERT_TRUE(inStore);
    EXPECT_EQ(inStore->status(), MessageStatus::read);
    EXPECT_EQ(inStore->deliveredAt(), now);
    EXPECT_EQ(inStore->readAt(), now);
    EXPECT_EQ(m_notified, 1);
    // The log line carries the kind and nothing else, neither the wire id nor the sender.
    EXPECT_EQ(logged(u"msg"_s, u"receipt_in"), std::vector<std::string> { R"({"kind":"read"})" });
}

// One row of the table: the message as it was, the receipt, and what must hold afterwards. Rows
// leave out wrongSender unless the refusal has to be logged.
struct RaiseCase {
    const char* name;
    MessageStatus before;
    // Receipt times the message already has (ms).
    std::optional<qint64> deliveredBefore;
    std::optional<qint64> readBefore;
    Json receipt;
    MessageStatus after;
    // Whether each time is this receipt's instant afterwards (else as before).
    bool deliveredNow;
    bool readNow;
    bool wrongSender = false;
};

// Status moves upwards only, and a time once set stays. A message read with times 10 and 20 keeps
// both when "delivered" comes late; one delivered at 10 and then read keeps 10 and gets only its
// read time from the clock.
TEST_F(ReceiptsInTest, a_receipt_only_raises_the_status_and_stamps_each_time_once)
{
    const std::vector<RaiseCase> cases {
        { "delivered_after_read_changes_nothing", MessageStatus::read, 10, 20, receipt(u"w1"_s, "delivered", kAna),
            MessageStatus::read, false, false },
        { "read_after_delivered_keeps_the_delivered_time", MessageStatus::delivered, 10, std::nullopt,
            receipt(u"w1"_s, "read", kAna), MessageStatus::read, false, true },
        { "delivered_on_a_sent_message", MessageStatus::sent, std::nullopt, std::nullopt,
            receipt(u"w1"_s, "delivered", kAna), MessageStatus::delivered, true, false },
        { "any_other_kind_counts_as_delivered", MessageStatus::sent, std::nullopt, std::nullopt,
            receipt(u"w1"_s, "seen", kAna), MessageStatus::delivered, true, false },
        { "without_from_it_applies", MessageStatus::sent, std::nullopt, std::nullopt, receipt(u"w1"_s, "read"),
            MessageStatus::read, true, true },
        { "from_my_other_device_it_applies", MessageStatus::sent, std::nullopt, std::nullopt,
            receipt(u"w1"_s, "delivered", kMe), MessageStatus::delivered, true, false },
        { "a_wrong_sender_changes_nothing", MessageStatus::sent, std::nullopt, std::nullopt,
            receipt(u"w1"_s, "read", kBo), MessageStatus::sent, false, false, true },
        { "a_receipt_without_an_id_changes_nothing", MessageStatus::sent, std::nullopt, std::nullopt,
            Json { { "kind", "read" }, { "from", kAna } }, MessageStatus::sent, false, false },
    };
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows reuse m1 and w1, so both copies are emptied first; otherwise the times of the
        // row before would carry over.
        await(m_messages.clearMessages(kChat));
        chat(kChat).messages().clear();
        Message m = own(u"m1"_s, u"w1"_s, u"hi"_s, 100);
        m.setStatus(c.before);
        m.setDeliveredAt(c.deliveredBefore);
        m.setReadAt(c.readBefore);
        put(kChat, m, true);
        m_notified = 0;
        // The log is not reset between rows, so the refusals of one row are counted as a
        // difference.
        const size_t wrongBefore = count(u"msg"_s, u"receipt_wrong_sender");
        m_clock.advance(1s);

        handle(c.receipt);

        const qint64 now = m_clock.nowMs();
        const std::optional<qint64> delivered = c.deliveredNow ? std::optional(now) : c.deliveredBefore;
        const std::optional<qint64> read = c.readNow ? std::optional(now) : c.readBefore;
        const auto inStore = stored(kChat, u"w1"_s);
        ASSERT_TRUE(inStore);
        for (const Message* seen : std::initializer_list<const Message*> { &loaded(kChat, u"w1"_s), &*inStore }) {
            EXPECT_EQ(seen->status(), c.after);
            EXPECT_EQ(seen->deliveredAt(), delivered);
            EXPECT_EQ(seen->readAt(), read);
        }
        // A notification goes with a change of status, so the rows that change nothing expect
        // none.
        EXPECT_EQ(m_notified, c.after != c.before ? 1 : 0);
        EXPECT_EQ(count(u"msg"_s, u"receipt_wrong_sender") - wrongBefore, c.wrongSender ? 1u : 0u);
        // Early receipts are kept for ids that match no loaded message. Here w1 is loaded, and a
        // receipt that is refused or has no id must not be kept for later either.
        EXPECT_TRUE(m_in->early().wires().isEmpty());
    }
}

TEST_F(ReceiptsInTest, in_a_group_a_member_joins_the_delivered_set_and_a_stranger_changes_nothing)
{
    // Bo is a member of this group and Cy is not. Unlike in a one-to-one chat, the stranger's
    // receipt is dropped without a receipt_wrong_sender line, which the last check confirms.
    put(kGroupChat, sending(u"m1"_s, u"w1"_s), true);
    handle(receipt(u"w1"_s, "delivered", kCy));
    EXPECT_EQ(loaded(kGroupChat, u"w1"_s).status(), MessageStatus::sending);
    EXPECT_EQ(m_notified, 0);

    handle(receipt(u"w1"_s, "delivered", kBo));
    // A repeated receipt from the same member leaves one entry, since deliveredBy is a set. The
    // "read" from my own account raises the status but does not add me to that set.
    handle(receipt(u"w1"_s, "delivered", kBo));
    handle(receipt(u"w1"_s, "read", kMe));
    const Message& m = loaded(kGroupChat, u"w1"_s);
    EXPECT_EQ(m.deliveredBy(), QSet<QString> { kBo });
    EXPECT_EQ(m.status(), MessageStatus::read);
    const auto inStore = stored(kGroupChat, u"w1"_s);
    ASSERT_TRUE(inStore);
    EXPECT_EQ(inStore->deliveredBy(), QSet<QString> { kBo });
    EXPECT_EQ(inStore->status(), MessageStatus::read);
    EXPECT_EQ(count(u"msg"_s, u"receipt_wrong_sender"), 0u);
}

TEST_F(ReceiptsInTest, receipts_for_messages_not_loaded_raise_the_row_and_keep_the_newest_300)
{
    // Stored but not loaded, so the receipt for u5 has to find its row in the database.
    put(kChat, sending(u"m5"_s, u"u5"_s));
    // Sends 301 receipts, u0 to u300. The limit is 300, so the oldest, u0, falls out and u1
    // becomes the front. u5 stays in the list although its row was raised too.
    for (int i = 0; i <= 300; ++i)
        handle(receipt(u"u"_s + QString::number(i), "delivered", kAna));

    const QStringList wires = m_in->early().wires();
    ASSERT_EQ(wires.size(), 300);
    EXPECT_EQ(wires.front(), u"u1"_s);
    EXPECT_EQ(wires.back(), u"u300"_s);
    EXPECT_FALSE(m_in->early().statusOf(u"u0"_s));
    const auto row = stored(kChat, u"u5"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status(), MessageStatus::delivered);
    EXPECT_EQ(row->deliveredAt(), m_clock.nowMs());
    // Nothing shown has changed, as no loaded message was touched, so there is no notification.
    EXPECT_EQ(m_notified, 0);
}

TEST_F(ReceiptsInTest, a_second_receipt_for_an_unknown_id_moves_it_to_the_newest_end_with_the_higher_status)
{
    // The second receipt for x moves it behind y, which protects it from being dropped first, but
    // its lower "delivered" does not replace the "read" already kept.
    handle(receipt(u"x"_s, "read", kAna));
    handle(receipt(u"y"_s, "delivered", kAna));
    handle(receipt(u"x"_s, "delivered", kAna));
    EXPECT_EQ(m_in->early().wires(), (QStringList { u"y"_s, u"x"_s }));
    EXPECT_EQ(m_in->early().statusOf(u"x"_s), MessageStatus::read);

    // The self-synced copy takes the status once.
    EXPECT_EQ(m_in->early().take(u"x"_s), MessageStatus::read);
    // take() removes the entry along with returning it, so a second call finds nothing.
    EXPECT_EQ(m_in->early().take(u"x"_s), std::nullopt);
    EXPECT_EQ(m_in->early().take(u"y"_s), MessageStatus::delivered);
    EXPECT_TRUE(m_in->early().wires().isEmpty());
}

TEST_F(ReceiptsInTest, typing_follows_start_and_anything_else_clears_it)
{
    // "paused" stands for any state other than "start": it clears the flag just as "stop" does.
    const std::vector<std::pair<Json, bool>> steps {
        { { { "from", kAna }, { "state", "start" } }, true },
        { { { "from", kAna }, { "state", "stop" } }, false },
        { { { "from", kAna }, { "state", "start" } }, true },
        { { { "from", kAna }, { "state", "paused" } }, false },
    };
    for (const auto& [event, typing] : steps) {
        SCOPED_TRACE(event.dump());
        m_in->handleTyping(event);
        EXPECT_EQ(chat(kChat).typing(), typing);
    }
    EXPECT_EQ(m_notified, 4);
    // Neither an event from Cy nor one without a sender touches a chat, so the count of
    // notifications stays at four.
    m_in->handleTyping({ { "from", kCy }, { "state", "start" } });
    m_in->handleTyping({ { "state", "start" } });
    EXPECT_EQ(m_notified, 4);
}

TEST_F(ReceiptsInTest, a_stamp_sets_only_the_times_still_empty)
{
    Message m = own(u"m1"_s, u"w1"_s, u"hi"_s, 100);
    m.setDeliveredAt(10);
    put(kChat, m, true);
    m_clock.advance(1s);
    // stampReceipt takes the message's own id, m1, whereas receipts name the wire id, w1.
    await(m_in->stampReceipt(kChat, u"m1"_s, MessageStatus::read));
    // Taken before the clock moves on. The second "read" comes a second later and must leave this
    // time in place, just as the "delivered" after it must leave the 10.
    const qint64 first = m_clock.nowMs();
    m_clock.advance(1s);
    await(m_in->stampReceipt(kChat, u"m1"_s, MessageStatus::read));
    await(m_in->stampReceipt(kChat, u"m1"_s, MessageStatus::delivered));

    const auto inStore = stored(kChat, u"w1"_s);
    ASSERT_TRUE(inStore);
    for (const Message* seen : std::initializer_list<const Message*> { &loaded(kChat, u"w1"_s), &*inStore }) {
        EXPECT_EQ(seen->deliveredAt(), 10);
        EXPECT_EQ(seen->readAt(), first);
    }
}

// ---- the control dispatcher -------------------------------------------------------

class ControlDispatchTest : public ReceiptsInTest {
protected:
    void SetUp() override
    {
        ReceiptsInTest::SetUp();
        m_typing = std::make_unique<TypingTimers>(context());
        // The sealed and devlist ports only note their calls in m_ports, so a test can check who
        // was passed on and in which order. Typing goes to real timers, because its timeout is
        // under test.
        m_dispatch = std::make_unique<ControlDispatch>(context(), *m_in,
            ControlDispatchPorts {
                .learnSealed = [this](QString from, Json ctl) -> QCoro::Task<> {
                    m_ports.append(u"sealed:"_s + from + u':' + qstr(ctl.value("dev", std::string())));
                    co_return;
                },
                .applyDevlist = [this](QString peer, Json) -> QCoro::Task<> {
                    m_ports.append(u"devlist:"_s + peer);
                    co_return;
                },
                .peerTyping
                = [this](const QString& conversationId, bool on) { m_typing->peerTyping(conversationId, on); },
            });
    }
    void TearDown() override
    {
        // Released in reverse order: the dispatcher refers to m_in and its typing port uses
        // m_typing, so it must go before both.
        m_dispatch.reset();
        m_typing.reset();
        ReceiptsInTest::TearDown();
    }
    // The control comes first here and the sender second, with Ana as the default; the dispatcher
    // itself takes them the other way round.
    void apply(const Json& ctl, const QString& from = kAna) { await(m_dispatch->apply(from, ctl)); }

    std::unique_ptr<TypingTimers> m_typing;
    std::unique_ptr<ControlDispatch> m_dispatch;
    QStringList m_ports;
};

TEST_F(ControlDispatchTest, rcpt_raises_each_wire_id_that_is_a_text_and_logs_one_line)
{
    put(kChat, sending(u"m1"_s, u"w1"_s), true);
    put(kChat, sending(u"m2"_s, u"w2"_s), true);
    put(kChat, sending(u"m3"_s, u"w3"_s), true);
    // The number 5 is not a text and is passed over. The n in the log counts the ids taken up, w1
    // and w2, not the entries in the list, and w3 stays as it was because it is not named.
    apply({ { "op", "rcpt" }, { "kind", "read" }, { "ids", { "w1", 5, "", "w2" } } });

    EXPECT_EQ(loaded(kChat, u"w1"_s).status(), MessageStatus::read);
    EXPECT_EQ(loaded(kChat, u"w2"_s).status(), MessageStatus::read);
    EXPECT_EQ(loaded(kChat, u"w3"_s).status(), MessageStatus::sending);
    EXPECT_EQ(stored(kChat, u"w2"_s)->status(), MessageStatus::read);
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_in"), std::vector<std::string> { R"({"kind":"read","n":2})" });
    // A batch writes its own rcpt_in line and no receipt_in line for each message.
    EXPECT_TRUE(logged(u"msg"_s, u"receipt_in").empty());
}

TEST_F(ControlDispatchTest, rcpt_shows_every_message_raised_before_its_first_wait_then_stores_them_all)
{
    // A batch of receipts must not trickle in one store write at a time.
    for (const QString& n : { u"1"_s, u"2"_s, u"3"_s })
        put(kChat, sending(u"m"_s + n, u"w"_s + n), true);
    m_clock.advance(1s);
    m_notified = 0;
    // The task is started but not awaited. A QCoro task runs at once up to its first suspension,
    // so the checks that follow see exactly what was done before the first wait.
    auto applying
        = m_dispatch->apply(kAna, { { "op", "rcpt" }, { "kind", "delivered" }, { "ids", { "w1", "w2", "x", "w3" } } });
    for (const QString& wire : { u"w1"_s, u"w2"_s, u"w3"_s })
        EXPECT_EQ(loaded(kChat, wire).status(), MessageStatus::delivered) << wire.toStdString();
    // The three raised messages share a single notification.
    EXPECT_EQ(m_notified, 1);
    await(std::move(applying));

    for (const QString& wire : { u"w1"_s, u"w2"_s, u"w3"_s }) {
        const auto row = stored(kChat, wire);
        ASSERT_TRUE(row) << wire.toStdString();
        EXPECT_EQ(row->status(), MessageStatus::delivered);
        EXPECT_EQ(row->deliveredAt(), m_clock.nowMs());
    }
    // x belongs to no message, so it is kept as an early receipt. It still counts in the log line
    // below, which is why n is 4 although three messages were raised.
    EXPECT_EQ(m_in->early().wires(), QStringList { u"x"_s });
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_in"), std::vector<std::string> { R"({"kind":"delivered","n":4})" });
}

TEST_F(ControlDispatchTest, rcpt_raises_only_messages_of_the_senders_own_conversation)
{
    put(kChat, sending(u"m1"_s, u"w1"_s), true);
    // Bo has no chat yet: his controls are ignored.
    apply({ { "op", "rcpt" }, { "kind", "read" }, { "ids", { "w1" } } }, kBo);
    EXPECT_TRUE(logged(u"msg"_s, u"rcpt_in").empty());

    // Now Bo gets a contact in the database and a conversation in memory, so his control is taken
    // up and the check of the conversation itself is put to the test.
    const Contact bo(u"c-bo"_s, u"Bo"_s, u"bo"_s, false, kBo);
    ASSERT_TRUE(await(m_messages.upsertContact(bo)));
    m_conversations.append(Conversation(bo, {}));
    apply({ { "op", "rcpt" }, { "kind", "read" }, { "ids", { "w1" } } }, kBo);
    EXPECT_EQ(loaded(kChat, u"w1"_s).status(), MessageStatus::sending);
    EXPECT_EQ(stored(kChat, u"w1"_s)->status(), MessageStatus::sending);
    // w1 is in Ana's chat, so Bo's receipt is refused and logged once. The n of 1 below counts the
    // id he sent, not a message raised.
    EXPECT_EQ(count(u"msg"_s, u"receipt_wrong_sender"), 1u);
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_in"), std::vector<std::string> { R"({"kind":"read","n":1})" });
}

TEST_F(ControlDispatchTest, sealed_and_devlist_reach_the_session_layer_and_other_ops_wait_for_later)
{
    // A sealed control is passed on even from Cy, while a devlist is passed on from Ana and
    // dropped from Cy. That is why five controls leave just two entries in m_ports.
    apply({ { "op", "sealed" }, { "dev", "d1" } }, kCy);
    apply({ { "op", "devlist" }, { "devices", Json::array() } });
    apply({ { "op", "devlist" }, { "devices", Json::array() } }, kCy);
    // Without any ids there is nothing to raise, and not even a log line is written.
    apply({ { "op", "rcpt" }, { "kind", "read" } });
    // The ports set in this fixture cover sealed, devlist and typing, so an unsend is only logged
    // by its op. The last test shows it applied through the state.
    apply({ { "op", "unsend" }, { "target", "w9" } }, kCy);

    EXPECT_EQ(m_ports, (QStringList { u"sealed:"_s + kCy + u":d1"_s, u"devlist:"_s + kAna }));
    EXPECT_EQ(logged(u"msg"_s, u"ctl_later"), (std::vector<std::string> { R"({"op":"unsend"})" }));
    EXPECT_TRUE(logged(u"msg"_s, u"rcpt_in").empty());
}

TEST_F(ControlDispatchTest, typing_sets_the_peer_s_flag_which_clears_on_off_or_after_six_seconds)
{
    // A stranger's typing changes no chat.
    apply({ { "op", "typing" }, { "on", true } }, kBo);
    EXPECT_FALSE(chat(kChat).typing());
    EXPECT_EQ(m_notified, 0);

    apply({ { "op", "typing" }, { "on", true } });
    EXPECT_TRUE(chat(kChat).typing());
    apply({ { "op", "typing" }, { "on", false } });
    EXPECT_FALSE(chat(kChat).typing());

    apply({ { "op", "typing" }, { "on", true } });
    // Stops one millisecond short of the timeout and drains the events, so a timer that fired too
    // early would be seen. The next millisecond reaches the limit exactly.
    m_clock.advance(TypingTimers::kTimeout - 1ms);
    test::drainEvents();
    EXPECT_TRUE(chat(kChat).typing());
    m_clock.advance(1ms);
    // Waits instead of checking at once, because the flag may be cleared only when the event loop
    // runs.
    VELKANI_WAIT_TRUE(!chat(kChat).typing());
    EXPECT_TRUE(logged(u"msg"_s, u"ctl_later").empty());
}

// ---- through the state ------------------------------------------------------------

class ReceiptsStateTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        test::startWithFreshLog(m_clock, m_mark);
        putPhrase();
        AppState& s = state();
        await(s.initStore());
        ASSERT_TRUE(s.messageStore().isOpen());
        s.update([](AppStateValues& v) { v.accountId = kMe; });
        const Contact ana(kChat, u"Ana"_s, u"ana"_s, false, kAna);
        ASSERT_TRUE(await(s.messageStore().upsertContact(ana)));
        const Message m = sending(u"m1"_s, u"w1"_s);
        // The same message goes into the database and then into the conversation in memory, so
        // that the tests can follow a receipt in both.
        ASSERT_TRUE(await(s.messageStore().insertMessage(kChat, m)));
        s.setConversations({ Conversation(ana, { m }) });
    }
    // SetUp gives the state exactly one conversation, so the front one is Ana's.
    Conversation& ana() { return state().conversations().front(); }
    std::optional<MessageStatus> storedStatus()
    {
        // Reads the database again at every call, so it can be polled while a write is still on
        // its way. Without a row for w1 the result is empty, which equals no status.
        for (const Message& m : await(state().messageStore().loadAllMessages(kChat)))
            if (m.wireId() == u"w1")
                return m.status();
        return std::nullopt;
    }
};

TEST_F(ReceiptsStateTest, relay_receipts_typing_and_rcpt_controls_reach_the_state_s_messages)
{
    AppState& s = state();
    // Typing has two forms: a relay event says "start" or "stop" in its state field, while a
    // control carries a boolean in "on". Both must end in the same flag.
    await(s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::typing, { { "from", kAna }, { "state", "start" } })));
    EXPECT_TRUE(ana().typing());
    await(s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::typing, { { "from", kAna }, { "state", "stop" } })));
    EXPECT_FALSE(ana().typing());
    await(s.inbound()._applyControl(kAna, { { "op", "typing" }, { "on", true } }, 1000));
    EXPECT_TRUE(ana().typing());
    // Typing by control also arms the timer for this conversation, which clears the flag if no
    // "off" follows.
    EXPECT_TRUE(s.inbound().typingTimers().running(ana().contact().id()));
    await(s.inbound()._applyControl(kAna, { { "op", "typing" }, { "on", false } }, 1000));
    EXPECT_FALSE(ana().typing());

    await(s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::receipt, receipt(u"w1"_s, "delivered", kAna))));
    EXPECT_EQ(ana().messages().front().status(), MessageStatus::delivered);
    // The message in memory is raised by the time the relay event returns, but its row may follow
    // later, so the store is polled. After the control below it is checked directly.
    VELKANI_WAIT_TRUE(storedStatus() == MessageStatus::delivered);

    await(s.inbound()._applyControl(kAna, { { "op", "rcpt" }, { "kind", "read" }, { "ids", { "w1", "w7" } } }, 1000));
    EXPECT_EQ(ana().messages().front().status(), MessageStatus::read);
    EXPECT_EQ(storedStatus(), MessageStatus::read);
    // w7 matches no message, so its status is kept for a copy that may still arrive; it also
    // counts towards the n of 2.
    EXPECT_EQ(s.inbound().earlyReceipts().statusOf(u"w7"_s), MessageStatus::read);
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_in"), std::vector<std::string> { R"({"kind":"read","n":2})" });
}

// The dispatcher's message operations and the closing of the wake
// notification reach the inbound family through the state's builder.
TEST_F(ReceiptsStateTest, a_peer_s_unsend_of_the_last_unread_message_closes_the_wake_notification)
{
    AppState& s = state();
    const auto closed = std::make_shared<test::ClosedNotifications>();
    // The backend is shared by the whole process, so it is replaced only around the call under
    // test and removed before the checks.
    PushService::useBackend(closed);
    ana().messages().append(test::incoming(u"m2"_s, u"w2"_s, u"bye"_s, kAna, 200));
    // Set by hand, since appending to the list does not count the message as unread. The unsend
    // then takes the count from 1 to 0, which is what closes the notification.
    ana().setUnread(1);
    await(s.inbound()._applyControl(kAna, { { "op", "unsend" }, { "target", "w2" } }, 1000));
    PushService::useBackend(nullptr);
    EXPECT_EQ(ana().unread(), 0);
    // Only w2 is removed; the message from SetUp stays.
    EXPECT_EQ(ana().messages().size(), 1);
    EXPECT_EQ(closed->cancelled, std::vector<int> { PushService::kWakeId });
}

} // namespace
} // namespace velkani
