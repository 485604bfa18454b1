// Receipts out: the per-peer batch on the manual clock, its flush (plain
// relay receipts before the sealed ones toward a peer without sealed
// delivery), read marks over the real encrypted database, group read
// receipts and the one re-emission.

#include "app/state/inbound/receipts_in.h"
#include "app/state/send/receipt_out.h"
#include "tests/state/controls_fixture.h"
#include "tests/state/fresh_log.h"
#include "tests/support/wait.h"

#include <stdexcept>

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
using test::own;

constexpr qint64 kHourMs = 60LL * 60 * 1000;

// Every outgoing route writes into the one list m_sent, with a prefix for the route ("sealed:",
// "fanout:" or "plain:"), so a test can check the order across routes as well as the content.
class ReceiptsOutTest : public test::ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        test::startWithFreshLog(m_clock, m_mark);
        // The ports capture the fixture and look at its sets and flags on each call. A test can
        // therefore block a peer or drop the channel after batching and see what the flush makes
        // of it.
        m_out = std::make_unique<ReceiptOut>(ReceiptOutPorts {
            .blocked = [this](const QString& peer) { return m_blocked.contains(peer); },
            .isRequest = [this](const QString& peer) { return m_requests.contains(peer); },
            .hasChannel = [this] { return m_channel; },
            .sealedPeer = [this](const QString& peer) { return m_sealed.contains(peer); },
            .connected = [this](const QString& peer) -> std::optional<Conversation> {
                if (Conversation* c = connectedConversation(context(), peer))
                    return *c;
                return std::nullopt;
            },
            .sendControl = [this](Conversation to, Json ctl) -> QCoro::Task<> {
                // The throw comes before the append, so a refused receipt leaves no entry in
                // m_sent.
                if (ctl["kind"] == m_refuseKind.toStdString())
                    throw std::runtime_error("seal failed");
                m_sent.append(u"sealed:"_s + to.contact().id() + u'/' + to.contact().accountId().value_or(QString())
                    + u' ' + qstr(ctl.dump()));
                co_return;
            },
            .sealFanOut = [this](QString peer, QByteArray payload) -> QCoro::Task<> {
                m_sent.append(u"fanout:"_s + peer + u' ' + QString::fromUtf8(payload));
                co_return;
            },
            .plainReceipt = [this](const QString& peer, const QString& wire,
                                const QString& kind) { m_sent.append(u"plain:"_s + peer + u':' + wire + u':' + kind); },
            .markReadReceiptSent =
                [this](const QString& conversationId, const QString& messageId) {
                    m_marked.append(conversationId + u'/' + messageId);
                    // Waiting here completes the database write before the port returns, which
                    // lets a test read the stored mark right after markRead.
                    auto marking = m_messages.markReadReceiptSent(conversationId, messageId);
                    await(std::move(marking));
                },
        });
    }
    void TearDown() override
    {
        // The ports reach into the base fixture's context and message store, so their holder goes
        // before the base tears those down.
        m_out.reset();
        ControlsTest::TearDown();
    }
    // Past the longest delay a batch can have.
    void pastEveryDelay() { m_clock.advance(6500ms); }

    std::unique_ptr<ReceiptOut> m_out;
    QSet<QString> m_blocked;
    QSet<QString> m_requests;
    // Ana takes sealed delivery unless a test clears this set, so by default no plain receipts are
    // expected for her.
    QSet<QString> m_sealed { kAna };
    bool m_channel = true;
    QString m_refuseKind;
    QStringList m_sent;
    QStringList m_marked;
};

// Matches what the sendControl recorder writes before the JSON: contact id, slash, account, space.
const QString kAnaSealed = u"sealed:"_s + kChat + u'/' + kAna + u' ';

TEST(ReceiptDelays, over_many_draws_stay_within_each_kind_s_range_and_vary)
{
    // Both bounds are inclusive. The upper bound for "delivered", 6499, is what pastEveryDelay
    // exceeds by one millisecond.
    for (const auto& [kind, low, high] : { std::tuple { u"read"_s, 500, 2999 }, { u"delivered"_s, 1500, 6499 } }) {
        SCOPED_TRACE(kind.toStdString());
        QSet<qint64> seen;
        for (int i = 0; i < 2000; ++i) {
            const qint64 ms = ReceiptOut::delayOf(kind).count();
            ASSERT_GE(ms, low);
            ASSERT_LE(ms, high);
            seen.insert(ms);
        }
        // A constant delay would pass the range checks above, so the number of distinct values is
        // checked too.
        EXPECT_GT(seen.size(), 100);
    }
}

TEST_F(ReceiptsOutTest, two_reads_a_second_apart_ride_one_timer_as_one_sealed_rcpt)
{
    // A read's delay is drawn from 500 to 2999 ms: until a draw outlasts the
    // second, the first read goes alone.
    for (int draw = 0; draw < 50; ++draw) {
        m_sent.clear();
        m_out->batch(kAna, { u"w1"_s }, u"read"_s);
        // One millisecond short of the smallest delay, so nothing may have gone yet whatever was
        // drawn.
        m_clock.advance(499ms);
        ASSERT_TRUE(m_sent.isEmpty());
        // This brings the total to 1000 ms. Either the timer is still armed and the second read
        // can join it, or it has fired with w1 alone and the loop tries again.
        m_clock.advance(501ms);
        if (m_out->armed(kAna))
            break;
        ASSERT_EQ(m_sent, QStringList { kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1"]})"_s });
    }
    ASSERT_TRUE(m_out->armed(kAna));
    // w1 is already waiting in the batch, so repeating it must not put it in the receipt twice.
    m_out->batch(kAna, { u"w2"_s, u"w1"_s }, u"read"_s);
    // At least 3000 ms have now passed since the first read, more than its longest delay of 2999.
    // The flush is certain only because the second batch kept the first timer instead of starting
    // a new one.
    m_clock.advance(2000ms);
    EXPECT_EQ(m_sent, QStringList { kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1","w2"]})"_s });
    EXPECT_FALSE(m_out->armed(kAna));

    // The next receipt arms a new timer.
    m_out->batch(kAna, { u"w3"_s }, u"delivered"_s);
    EXPECT_TRUE(m_out->armed(kAna));
    pastEveryDelay();
    // The earlier joint receipt and the one for w3.
    EXPECT_EQ(m_sent.size(), 2);
}

TEST_F(ReceiptsOutTest, a_read_then_a_delivered_before_the_timer_go_as_two_sealed_receipts_in_one_flush)
{
    m_out->batch(kAna, { u"w1"_s }, u"read"_s);
    m_out->batch(kAna, { u"w2"_s }, u"delivered"_s);
    // The read armed the timer: its delay applies to both.
    m_clock.advance(3000ms);
    // Delivered goes before read although the read was batched first. A delay of its own could
    // have held the delivered receipt for up to 6499 ms, so finding it after 3000 shows the shared
    // timer.
    EXPECT_EQ(m_sent,
        (QStringList { kAnaSealed + uR"({"op":"rcpt","kind":"delivered","ids":["w2"]})"_s,
            kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1"]})"_s }));
}

TEST_F(ReceiptsOutTest, a_peer_without_sealed_delivery_gets_plain_receipts_first_a_sealed_one_none)
{
    // With no sealed peer left, each id gets its own plain receipt, while the sealed form still
    // carries one list per kind: three plain entries, then two sealed. Delivered precedes read
    // within both groups.
    m_sealed.clear();
    m_out->batch(kAna, { u"w1"_s, u"w2"_s }, u"read"_s);
    m_out->batch(kAna, { u"w3"_s }, u"delivered"_s);
    pastEveryDelay();
    EXPECT_EQ(m_sent,
        (QStringList { u"plain:"_s + kAna + u":w3:delivered"_s, u"plain:"_s + kAna + u":w1:read"_s,
            u"plain:"_s + kAna + u":w2:read"_s, kAnaSealed + uR"({"op":"rcpt","kind":"delivered","ids":["w3"]})"_s,
            kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1","w2"]})"_s }));

    // A group member who is no contact is reached by account alone.
    m_sent.clear();
    // Marked as sealed so that no plain receipt mixes into the expected list.
    m_sealed.insert(kCy);
    m_out->batch(kCy, { u"w4"_s }, u"delivered"_s);
    pastEveryDelay();
    // No chat supplies the contact here: the expected contact id is the letter c followed by the
    // account.
    EXPECT_EQ(m_sent,
        QStringList { u"sealed:c"_s + kCy + u'/' + kCy + uR"( {"op":"rcpt","kind":"delivered","ids":["w4"]})"_s });
}

TEST_F(ReceiptsOutTest, nothing_goes_to_a_request_a_peer_blocked_by_then_or_without_a_channel)
{
    m_requests.insert(kBo);
    m_out->batch(kBo, { u"w1"_s }, u"read"_s);
    // A request is turned away when batching, so no timer starts. Blocking and a lost channel,
    // tried below, are imposed only after the batch is armed.
    EXPECT_FALSE(m_out->armed(kBo));
    m_out->batch(QString(), { u"w1"_s }, u"read"_s);
    m_out->batch(kAna, {}, u"read"_s);
    EXPECT_FALSE(m_out->armed(kAna));

    m_out->batch(kAna, { u"w1"_s }, u"read"_s);
    // Blocked between batching and flush: the state at the time of the flush decides.
    m_blocked.insert(kAna);
    pastEveryDelay();
    m_blocked.clear();
    // Dropped, not kept for later.
    m_out->batch(kAna, { u"w2"_s }, u"read"_s);
    m_channel = false;
    pastEveryDelay();
    m_channel = true;
    // With the block lifted and the channel back, an explicit flush would send anything still
    // held. It finds neither w1 nor w2.
    await(m_out->flush(kAna));
    EXPECT_TRUE(m_sent.isEmpty());
}

TEST_F(ReceiptsOutTest, a_failed_seal_is_logged_per_kind_and_the_next_kind_goes_on)
{
    m_out->batch(kAna, { u"w1"_s }, u"read"_s);
    m_out->batch(kAna, { u"w2"_s }, u"delivered"_s);
    // Delivered is the first kind to be flushed, so its failure comes before the read and would
    // stop it if the error escaped.
    m_refuseKind = u"delivered"_s;
    pastEveryDelay();
    // The log entry carries the kind of exception only, not its text "seal failed".
    EXPECT_EQ(logged(u"error"_s, u"rcpt_seal_fail"), std::vector<std::string> { R"({"err":"runtime_error"})" });
    EXPECT_EQ(m_sent, QStringList { kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1"]})"_s });
}

TEST_F(ReceiptsOutTest, marking_a_chat_read_receipts_each_incoming_message_once_and_stores_the_mark)
{
    put(kChat, incoming(u"m1"_s, u"w1"_s, u"a"_s, kAna, 100), true);
    put(kChat, own(u"m2"_s, u"w2"_s, u"b"_s, 200), true);
    // Built without a wire id, so a receipt would have nothing to name it by; it must be neither
    // marked nor sent.
    Message noWire(u"m3"_s, false, u"c"_s, 300);
    put(kChat, noWire, true);
    put(kChat, incoming(u"m4"_s, u"w4"_s, u"d"_s, kAna, 400), true);

    m_out->markRead(chat(kChat));
    // Checked before the clock moves: the marks are written by markRead itself, not when the batch
    // is flushed.
    EXPECT_EQ(m_marked, (QStringList { kChat + u"/m1"_s, kChat + u"/m4"_s }));
    EXPECT_TRUE(chat(kChat).messages()[0].readReceiptSent());
    EXPECT_TRUE(stored(kChat, u"w4"_s)->readReceiptSent());
    EXPECT_EQ(logged(u"msg"_s, u"receipt_out"), std::vector<std::string> { R"({"to":"ana-00","kind":"read","n":2})" });
    // A second pass before the timer fires must add nothing, so the receipt below names w1 and w4
    // once each.
    m_out->markRead(chat(kChat));
    pastEveryDelay();
    EXPECT_EQ(m_sent, QStringList { kAnaSealed + uR"({"op":"rcpt","kind":"read","ids":["w1","w4"]})"_s });

    // A request gets nothing and its messages stay unmarked.
    put(kChat, incoming(u"m5"_s, u"w5"_s, u"e"_s, kAna, 500), true);
    m_requests.insert(kAna);
    m_out->markRead(chat(kChat));
    EXPECT_FALSE(chat(kChat).messages().back().readReceiptSent());
}

TEST_F(ReceiptsOutTest, a_group_read_sends_each_remaining_sender_one_grp_read_at_once_an_echo_none)
{
    put(kGroupChat, incoming(u"g1"_s, u"w1"_s, u"a"_s, kAna, 100), true);
    put(kGroupChat, incoming(u"g2"_s, u"w2"_s, u"b"_s, kBo, 200), true);
    put(kGroupChat, incoming(u"g3"_s, u"w3"_s, u"c"_s, kAna, 300), true);
    // Cy left the group: marked, sent nothing.
    put(kGroupChat, incoming(u"g4"_s, u"w4"_s, u"d"_s, kCy, 400), true);
    put(kGroupChat, own(u"g5"_s, u"w5"_s, u"e"_s, 500), true);

    // The clock is not advanced after this call: group reads go out directly, one fan-out per
    // sender with that sender's messages gathered. Ana's w1 and w3 share one although Bo's w2 lies
    // between them.
    m_out->markRead(chat(kGroupChat));
    EXPECT_EQ(m_sent,
        (QStringList {
            u"fanout:"_s + kAna + uR"( {"grp":{"id":"grp1","e":3},"ctl":{"op":"grp_read","targets":["w1","w3"]}})"_s,
            u"fanout:"_s + kBo + uR"( {"grp":{"id":"grp1","e":3},"ctl":{"op":"grp_read","targets":["w2"]}})"_s }));
    // The four incoming messages, Cy's among them; the own message g5 is not marked.
    EXPECT_EQ(m_marked.size(), 4);
    // Cy is counted as a sender here, although only Ana and Bo are sent anything.
    EXPECT_EQ(logged(u"group"_s, u"read_out"), std::vector<std::string> { R"({"senders":3})" });
    EXPECT_FALSE(m_out->armed(kAna));

    m_sent.clear();
    put(kGroupChat, incoming(u"g6"_s, u"w6"_s, u"f"_s, kAna, 600), true);
    chat(kGroupChat).group()->setEcho(EchoMeta(u"trio"_s, u"key"_s));
    m_out->markRead(chat(kGroupChat));
    // The echo is removed before the group is ended, so that each state is tried without the
    // other.
    chat(kGroupChat).group()->setEcho(std::nullopt);
    chat(kGroupChat).group()->setEnded(true);
    m_out->markRead(chat(kGroupChat));
    EXPECT_TRUE(m_sent.isEmpty());
}

TEST_F(ReceiptsOutTest, re_emission_runs_once_for_at_most_10_peers_and_the_newest_50_per_kind)
{
    const qint64 now = m_clock.nowMs();
    QList<Conversation> chats;
    for (int p = 0; p < 12; ++p) {
        const QString peer = u"peer%1-0001"_s.arg(p, 2, 10, QChar(u'0'));
        // Sealed, so that each peer adds exactly two entries to m_sent, with no plain receipts
        // between them.
        m_sealed.insert(peer);
        QList<Message> messages;
        // One from yesterday, out of the window, then 60 read and 60 delivered.
        messages.append(incoming(u"old"_s, u"old"_s, u"x"_s, peer, now - 24 * kHourMs));
        for (int i = 0; i < 120; ++i) {
            Message m = incoming(u"m%1"_s.arg(i), u"w%1"_s.arg(i), u"x"_s, peer, now - kHourMs + i);
            // Even numbers are read and odd ones only delivered. Times rise with i, so the newest
            // 50 read are w20, w22 and so on to w118, and the newest 50 delivered run from w21 to
            // w119.
            m.setReadReceiptSent(i % 2 == 0);
            messages.append(m);
        }
        chats.append(Conversation(Contact(u"c-"_s + peer, u"P"_s, u"p"_s, false, peer), messages));
    }
    // A demonstration contact and a blocked one are passed over.
    chats.prepend(Conversation(Contact(u"c-demo"_s, u"D"_s, u"d"_s, false, u"demo-0001"_s, true),
        { incoming(u"d1"_s, u"d1"_s, u"x"_s, u"demo-0001"_s, now) }));
    m_blocked.insert(u"blocked-01"_s);
    chats.prepend(Conversation(Contact(u"c-blocked"_s, u"B"_s, u"b"_s, false, u"blocked-01"_s),
        { incoming(u"b1"_s, u"b1"_s, u"x"_s, u"blocked-01"_s, now) }));

    m_out->reemit(chats);
    EXPECT_TRUE(m_out->reemitted());
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_reemit").size(), 10u);
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_reemit")[0], R"({"to":"peer00","read":50,"dlv":50})");
    EXPECT_EQ(logged(u"msg"_s, u"rcpt_reemit_done"), std::vector<std::string> { R"({"peers":10,"skipped":2})" });
    pastEveryDelay();
    // Ten peers with two receipts each. Entry 0 is the first flushed peer's delivered receipt and
    // entry 1 its read receipt.
    ASSERT_EQ(m_sent.size(), 20);
    // Cutting at the first space drops the address prefix and leaves the JSON.
    const Json read = Json::parse(m_sent[1].section(u' ', 1).toStdString());
    EXPECT_EQ(read["kind"], "read");
    ASSERT_EQ(read["ids"].size(), 50u);
    EXPECT_EQ(read["ids"].front(), "w20");
    EXPECT_EQ(read["ids"].back(), "w118");
    EXPECT_EQ(Json::parse(m_sent[0].section(u' ', 1).toStdString())["ids"].back(), "w119");

    m_out->reemit(chats);
    pastEveryDelay();
    EXPECT_EQ(m_sent.size(), 20);
}

TEST_F(ReceiptsOutTest, re_emission_waits_for_a_channel_and_loaded_conversations)
{
    m_channel = false;
    m_out->reemit({ chat(kChat) });
    EXPECT_FALSE(m_out->reemitted());
    m_channel = true;
    // An empty list must not use up the single run, or a call made before the conversations are
    // loaded would leave nothing for the real one.
    m_out->reemit({});
    EXPECT_FALSE(m_out->reemitted());
    m_out->reemit({ chat(kChat) });
    EXPECT_TRUE(m_out->reemitted());
    EXPECT_TRUE(logged(u"msg"_s, u"rcpt_reemit_done").empty());
}

} // namespace
} // namespace velkani
