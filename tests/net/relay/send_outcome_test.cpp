// The relay's answer to each message item, as its ticket tells it: answered
// ok, refused, lost with its socket, or still open while the relay holds the
// reply; on the live channel and on the sealed lane.

#include "tests/net/relay/relay_channel_fixture.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Recipient is the only part that varies, so the relay's answer to an item depends on the address
// alone.
Json itemTo(const char* to)
{
    return RelayChannel::messageItem(QString::fromLatin1(to), QStringLiteral("ct"), QStringLiteral("msg"), {});
}

class SendOutcomeTest : public RelayChannelFixture {
protected:
    // The join response is set before connect() so that this join is answered with it. It is
    // overwritten on each call, so caps from one row do not reach the next. The wait uses
    // EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    std::unique_ptr<RelayChannel> joined(Json response = Json::object())
    {
        routes->joinResponse = std::move(response);
        auto c = channel();
        c->connect();
        EXPECT_TRUE(until([&] { return c->joined(); }));
        return c;
    }
    std::unique_ptr<SealedLane> joinedLane()
    {
        auto lane = std::make_unique<SealedLane>(baseUrl());
        record(*lane);
        lane->connect();
        EXPECT_TRUE(until([&] { return lane->joined(); }));
        return lane;
    }
    // The channel with a lane and a hook that seals every item.
    std::unique_ptr<RelayChannel> sealing()
    {
        // Both the channel and the lane have joined before they are put together, so a row can
        // send at once without waiting for the lane.
        auto c = joined();
        c->setLane(joinedLane());
        // The coroutine lambda captures nothing and takes its arguments by value, so its frame
        // does not depend on the closure object.
        c->setSealFor([](QString, QString ciphertext, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("sealed:") + ciphertext;
        });
        return c;
    }
};

TEST_F(SendOutcomeTest, each_item_settles_with_the_relays_answer_or_stays_open_while_it_is_held)
{
    struct Row {
        const char* name;
        // The row fills in the caller's channel instead of returning it, so the channel outlives
        // the call while the loop waits on the ticket.
        std::function<SendTicketPtr(std::unique_ptr<RelayChannel>&)> send;
        std::optional<SendOutcome> outcome; // none: still open
    };
    const Row rows[] = {
        { "live reply ok",
            [this](auto& c) {
                c = joined();
                return c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
            },
            SendOutcome::ok },
        { "live refusal of an unknown recipient",
            [this](auto& c) {
                c = joined();
                return c->sendMessage(QStringLiteral("acct-nobody"), QStringLiteral("x"), QStringLiteral("msg"));
            },
            SendOutcome::refused },
        { "live batch with one bad recipient is refused as a whole",
            [this](auto& c) {
                c = joined(Json { { "caps", { "send_batch" } } });
                // The ticket checked is the one for acct-b, the valid recipient. Only a refusal of
                // the whole batch can make it refused.
                return c->sendBatch({ itemTo("acct-b"), itemTo("acct-nobody") }).front();
            },
            SendOutcome::refused },
        { "live frame waiting for the join when the channel is disposed",
            [this](auto& c) {
                // This channel is never connected, so the frame has nowhere to go and dispose()
                // has to settle the ticket. The loop disposes the same channel again at its end,
                // so a second dispose() must be harmless.
                c = channel();
                auto ticket = c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
                EXPECT_FALSE(ticket->outcome().has_value());
                c->dispose();
                return ticket;
            },
            SendOutcome::lost },
        { "sealed-only relay holds a classic item",
            [this](auto& c) {
                // No lane or sealing hook is set here, and the expected result is a settled
                // refusal, not an open ticket.
                c = joined(Json { { "sealed_only", true } });
                return c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
            },
            SendOutcome::refused },
        { "lane reply ok",
            [this](auto& c) {
                c = sealing();
                return c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
            },
            SendOutcome::ok },
        { "lane refusal",
            [this](auto& c) {
                c = sealing();
                routes->refuseLaneSends = QStringLiteral("rate_limited");
                return c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
            },
            SendOutcome::refused },
        { "lane holds its reply",
            [this](auto& c) {
                c = sealing();
                routes->answerLaneSends = false;
                // Two items go out but the loop waits for inFlight() to be 1, so a batch counts
                // once on the lane. The last ticket must stay open like the first.
                return c->sendBatch({ itemTo("acct-b"), itemTo("acct-b") }).back();
            },
            std::nullopt },
        { "lane socket dropped while the reply is held",
            [this](auto& c) {
                c = sealing();
                routes->answerLaneSends = false;
                auto ticket = c->sendMessage(QStringLiteral("acct-b"), QStringLiteral("x"), QStringLiteral("msg"));
                // The drop has to come after the item is in flight. Closing earlier would test a
                // send without a socket instead of a lost reply.
                EXPECT_TRUE(until([&] { return c->lane()->inFlight() == 1; }));
                routes->closeSockets();
                return ticket;
            },
            SendOutcome::lost },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one routes object, so the lane switches changed by an earlier row are put
        // back first.
        routes->refuseLaneSends.reset();
        routes->answerLaneSends = true;
        std::unique_ptr<RelayChannel> c;
        const SendTicketPtr ticket = row.send(c);
        ASSERT_TRUE(ticket);
        if (row.outcome) {
            ASSERT_TRUE(until([&] { return ticket->outcome().has_value(); }));
            EXPECT_EQ(*ticket->outcome(), *row.outcome);
        } else {
            // An open ticket gives nothing to wait for. Waiting for the item to be in flight and
            // then draining events gives a wrong early answer its chance to show; without the wait
            // the check could pass before anything was sent.
            ASSERT_TRUE(until([&] { return c->lane()->inFlight() == 1; }));
            drainEvents();
            EXPECT_FALSE(ticket->outcome().has_value());
        }
        if (c)
            c->dispose();
    }
}

TEST_F(SendOutcomeTest, joint_outcome_waits_for_every_ticket_and_reports_the_worst)
{
    const SendTickets tickets = newTickets(3);
    bool done = false;
    SendOutcome joint = SendOutcome::ok;
    // State is passed as parameters because the closure is a temporary that is gone after this
    // statement, while the coroutine is still suspended. The flag and result are references, so
    // they are declared before the task and outlive it.
    auto waiting = [](SendTickets t, bool& finished, SendOutcome& out) -> QCoro::Task<> {
        out = co_await jointOutcome(std::move(t));
        finished = true;
    }(tickets, done, joint);
    tickets[0]->settle(SendOutcome::lost);
    tickets[2]->settle(SendOutcome::ok);
    drainEvents();
    EXPECT_FALSE(done) << "one ticket is still open";
    // Ticket 1 is the last one open, so this call completes the joint wait. The ok that follows
    // must change neither the ticket nor the result.
    tickets[1]->settle(SendOutcome::refused);
    tickets[1]->settle(SendOutcome::ok);
    ASSERT_TRUE(until([&] { return done; }));
    // The tickets ended as lost, refused and ok, so refused outranks lost. Lost was settled first
    // and stands first in the list, so neither kind of order decides.
    EXPECT_EQ(joint, SendOutcome::refused);
    EXPECT_EQ(*tickets[1]->outcome(), SendOutcome::refused) << "the first outcome stays";
}

} // namespace
} // namespace velkani::test
