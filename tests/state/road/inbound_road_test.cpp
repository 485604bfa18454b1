// The inbound road of a whole state: peers' items through the local relay
// to stored messages, and when the relay may forget an item: once stored, a
// duplicate, blocked, dropped on purpose or poison, never while it could
// still be handled (a failed decryption before its third try, a row the
// store refused, a sealed item nothing here could open yet). An item that
// overtook its sender's session start is tried again once the start opens.

#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/crypto/session/session_envelope.h"
#include "app/state/app_state.h"
#include "app/state/inbound/session_waits.h"
#include "app/state/sessions/session_layer.h"
#include "tests/state/road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Each test starts with a booted state. A test that needs settings in place before the boot calls
// restart() first, stores them and boots again.
class InboundRoadTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        boot();
    }
    // The texts of the account's chat, stored.
    QStringList storedTexts(const QString& account)
    {
        QStringList texts;
        // An account without a chat gives an empty list, the same as a chat without messages.
        if (Conversation* chat = chatWith(account)) {
            for (const Message& message : storedIn(chat->contact().id()))
                texts.append(message.text());
        }
        return texts;
    }
    static QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }
    // The peer's next envelope with one bit of its authentication code flipped.
    QString tamperedEnvelope(PeerSide& side)
    {
        // Calling envelope() moves the peer's session on by one message, so the altered envelope
        // takes the place of a real next one.
        Json doc = SessionEnvelope::decode(envelope(side, Json { { "text", "x" }, { "mid", "w2-bob" } }));
        QByteArray mac = QByteArray::fromBase64(QByteArray::fromStdString(doc["msg"]["mac"].get<std::string>()));
        // Everything but this one bit stays valid, so the message is well formed and fails at
        // authentication, not at parsing.
        mac[0] = char(mac[0] ^ 0x01);
        doc["msg"]["mac"] = mac.toBase64().toStdString();
        return SessionEnvelope::encode(doc);
    }
    // After a first text opened and was acknowledged, the peer's next item
    // arrives tampered; its relay id.
    QString deliverTamperedAfterFirstText(PeerSide& side)
    {
        const QString first = sendText(side, u"first"_s, u"w1-bob"_s);
        // The session has to be running before the altered item arrives, otherwise the failure
        // would be that of a missing session start. EXPECT is used because ASSERT cannot return
        // from a function that gives a value.
        EXPECT_TRUE(waitUntil([&] { return acksOf(first) == 1u; })) << "the first text was not acknowledged";
        return deliver(side.peer->id, tamperedEnvelope(side));
    }
    // Sealed for this account by `sender`, whatever id it claims.
    QString sealedBy(const QString& sender, const QString& inner)
    {
        // Sealing with the account's own public keys lets this state open the outer layer and
        // reach the sender id inside, which may be any text.
        const auto own = await(state().sessionLayer().routing.ownSealKeys());
        EXPECT_TRUE(own.has_value());
        return await(SealedSender::seal(sender, inner, own->ik, own->ek, me(), true));
    }
};

TEST_F(InboundRoadTest, a_strangers_text_is_stored_once_quarantined_and_acknowledged_after_its_row)
{
    PeerSide bob = peer();
    const QString id = sendText(bob, u"hello there"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_EQ(undelivered(), 0u);

    Conversation* chat = chatWith(bob.peer->id);
    ASSERT_NE(chat, nullptr);
    // Without a name from the sender, the first six characters of the account id serve as
    // nickname, and as handle after "velkani:". The contact id uses the whole account id.
    const QString shown = bob.peer->id.left(6);
    EXPECT_EQ(chat->contact().id(), u"c"_s + bob.peer->id);
    EXPECT_EQ(chat->contact().nickname(), shown);
    EXPECT_EQ(chat->contact().handle(), u"velkani:"_s + shown);
    EXPECT_TRUE(state().isRequest(bob.peer->id));
    EXPECT_EQ(chat->unread(), 1);
    const QList<Message> stored = storedIn(chat->contact().id());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].id().startsWith(u"in"_s));
    EXPECT_FALSE(stored[0].mine());
    EXPECT_EQ(stored[0].wireId(), u"w1-bob"_s);
    // The stored row, the acknowledgement to the relay and the receipt to the sender are three
    // separate effects; this counts the last of them.
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 1u);

    // A second message neither quarantines nor makes a conversation again.
    const QString second = sendText(bob, u"again"_s, u"w2-bob"_s);
    VELKANI_WAIT_EQ(acksOf(second), 1u);
    EXPECT_EQ(storedTexts(bob.peer->id), (QStringList { u"hello there"_s, u"again"_s }));
    EXPECT_EQ(count(u"trust"_s, u"request_quarantined"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"convo_auto"), 1u);
}

TEST_F(InboundRoadTest, a_seen_relay_id_is_acknowledged_again_and_a_repeated_wire_id_receipted_again)
{
    PeerSide bob = peer();
    // The ciphertext is kept so that exactly the same item can be pushed again further down.
    const QString ciphertext = envelope(bob, Json { { "text", "once" }, { "mid", "w1-bob" } });
    const QString id = deliver(bob.peer->id, ciphertext);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_TRUE(state().inboundRoad().seen(id));

    // The relay delivers the item again under its id: acknowledged, not opened.
    relay().live->push(
        me(), u"message:new"_s, Json { { "id", id }, { "from", bob.peer->id }, { "ciphertext", ciphertext } });
    // The count rises from 1 to 2: an id already seen is acknowledged at once, because the relay
    // would otherwise keep offering the item.
    VELKANI_WAIT_EQ(acksOf(id), 2u);
    // The peer sends the same wire id again under a new relay id.
    const QString resent = sendText(bob, u"once"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(resent), 1u);

    EXPECT_EQ(storedTexts(bob.peer->id), QStringList { u"once"_s });
    EXPECT_EQ(count(u"msg"_s, u"recv"), 1u);
    // One receipt is for the first delivery and one for the resend under a new relay id. The push
    // under the old relay id adds none. Only one message is counted as received.
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 2u);
    EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 0u);
}

// After a restart the seen relay ids are gone: an item handled just before
// it, whose acknowledgement was lost, comes again and cannot be opened twice.
TEST_F(InboundRoadTest, a_message_opened_before_comes_again_under_a_new_relay_id_and_is_only_acknowledged)
{
    PeerSide bob = peer();
    const QString first = sendText(bob, u"first"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(acksOf(first), 1u);
    const QString ciphertext = envelope(bob, Json { { "text", "second" }, { "mid", "w2-bob" } });
    const QString id = deliver(bob.peer->id, ciphertext);
    VELKANI_WAIT_EQ(acksOf(id), 1u);

    // deliver() gives the item a new relay id, so the check for seen ids does not catch it. The
    // session has already used up the key for this message, and that is taken as the sign of a
    // duplicate.
    const QString again = deliver(bob.peer->id, ciphertext);
    VELKANI_WAIT_EQ(acksOf(again), 1u);
    EXPECT_EQ(count(u"msg"_s, u"key_gone_dropped"), 1u);
    EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 0u);
    EXPECT_EQ(count(u"device"_s, u"legacy_reinit"), 0u) << "a duplicate is no broken session";
    EXPECT_EQ(storedTexts(bob.peer->id), (QStringList { u"first"_s, u"second"_s }));
}

TEST_F(InboundRoadTest, an_issued_token_admits_the_sender_and_an_expired_one_quarantines_it)
{
    struct Row {
        const char* name;
        std::optional<qint64> expiresInMs; // none: never issued
        const char* logs;
        bool quarantined;
    };
    // The expiry is relative to the clock: 60000 admits for another minute, while -1 is already
    // over. A token that has expired and one that was never issued have the same outcome.
    const Row rows[] {
        { "issued", 60000, "preauth_ok", false },
        { "expired 1 ms ago", -1, "preauth_unknown", true },
        { "never issued", std::nullopt, "preauth_unknown", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Five characters of the row's name make the tokens "tok-issue", "tok-expir" and
        // "tok-never". The checks after the loop use the first two by these names.
        const QString token = u"tok-"_s + QString::fromLatin1(row.name).left(5);
        if (row.expiresInMs)
            state().issuePreAuth(token, Clock::instance().nowMs() + *row.expiresInMs);
        PeerSide carol = peer();
        // Two rows share the log name "preauth_unknown", so each compares with the count before
        // its own message.
        const size_t before = count(u"trust"_s, QString::fromLatin1(row.logs));
        const QString id = sendText(carol, u"hi"_s, u"w1-c"_s, Json { { "pa", token } });
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        EXPECT_EQ(count(u"trust"_s, QString::fromLatin1(row.logs)), before + 1);
        EXPECT_EQ(state().isRequest(carol.peer->id), row.quarantined);
        ASSERT_NE(chatWith(carol.peer->id), nullptr);
    }
    EXPECT_FALSE(state().restoredMaps().preAuth.issued.contains(u"tok-expir"_s)) << "swept";
    // The token stays issued after use until it expires.
    PeerSide dan = peer();
    // Another sender uses the token of the first row and is admitted too, so one use does not
    // consume it.
    const QString id = sendText(dan, u"hi"_s, u"w1-d"_s, Json { { "pa", "tok-issue" } });
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_FALSE(state().isRequest(dan.peer->id));
}

TEST_F(InboundRoadTest, a_blocked_sender_is_acknowledged_without_decryption)
{
    PeerSide eve = peer();
    // Blocked directly in the state's memory, so no restart is needed.
    state().placement().blocked.insert(eve.peer->id);
    const QString ciphertext = envelope(eve, Json { { "text", "let me in" }, { "mid", "w1-eve" } });
    const QString id = deliver(eve.peer->id, ciphertext);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_EQ(count(u"trust"_s, u"blocked_drop"), 1u);
    EXPECT_EQ(chatWith(eve.peer->id), nullptr);

    // Nothing was opened: the same first envelope still starts the session.
    state().placement().blocked.remove(eve.peer->id);
    // If the blocked delivery had been decrypted, the session would already have used this
    // envelope and could not open it a second time.
    const QString again = deliver(eve.peer->id, ciphertext);
    VELKANI_WAIT_EQ(acksOf(again), 1u);
    EXPECT_EQ(storedTexts(eve.peer->id), QStringList { u"let me in"_s });
}

TEST_F(InboundRoadTest, partial_block_flag_1_drops_messages_but_still_takes_the_profile)
{
    // The flags are read at boot, so the state that SetUp booted is ended first and a new one
    // starts with them in the store.
    restart();
    PeerSide fay = peer();
    put(u"velkani.block_flags"_s, qstr(Json { { fay.peer->id.toStdString(), 1 } }.dump()));
    boot();
    ASSERT_TRUE(state().blocksMessages(fay.peer->id));
    EXPECT_EQ(state().flagsFor(fay.peer->id), 1);

    const QString text = sendText(fay, u"hidden"_s, u"w1-fay"_s);
    VELKANI_WAIT_EQ(acksOf(text), 1u);
    const QString profile = deliver(fay.peer->id, envelope(fay, Json { { "profile", { { "remove", true } } } }));
    VELKANI_WAIT_EQ(acksOf(profile), 1u);

    // Both items count as dropped messages, the profile one as well, although its profile part is
    // applied. Neither makes a chat.
    EXPECT_EQ(count(u"trust"_s, u"msg_block_drop"), 2u);
    EXPECT_EQ(count(u"profile"_s, u"peer_avatar_removed"), 1u);
    EXPECT_EQ(chatWith(fay.peer->id), nullptr);
}

TEST_F(InboundRoadTest, a_sender_failing_the_account_id_rule_is_poison)
{
    PeerSide bob = peer();
    const QString inner = envelope(bob, Json { { "text", "x" }, { "mid", "w1" } });
    struct Row {
        const char* name;
        QString from;
        QString ciphertext;
    };
    // The first row has a bad id in the relay's own "from" field. The second has a valid one there
    // and the bad id inside the seal, so the check must also run after unsealing.
    const std::vector<Row> rows {
        { "relay sender", u"../../etc"_s, inner },
        { "sealed sender", bob.peer->id, sealedBy(u"not an account"_s, inner) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = count(u"security"_s, u"bad_sender_dropped");
        const QString id = deliver(row.from, row.ciphertext);
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        EXPECT_EQ(count(u"security"_s, u"bad_sender_dropped"), before + 1);
    }
    // Bob was named as the outer sender of the sealed item, and even so no chat is made for him.
    EXPECT_EQ(chatWith(bob.peer->id), nullptr);
    EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 0u);
}

TEST_F(InboundRoadTest, the_sent_time_is_the_claim_bounded_by_arrival_and_relay_time)
{
    const qint64 now = Clock::instance().nowMs();
    struct Row {
        const char* name;
        qint64 relayAgoMs;
        std::optional<qint64> claim;
        qint64 expected;
    };
    // With arrival at time T, the fourth row was relayed at T-600000 and claims T-1000. The limit
    // is relay time plus 120000, so T-480000 is stored. In the third row the limit of T+110000
    // would allow the claim of T+50000, but arrival caps it at T. A claim before 2020 is treated
    // like none, and the relay time is used.
    const Row rows[] {
        { "claim kept", 60000, now - 30000, now - 30000 },
        { "sts before 2020 ignored", 60000, 1500000000000, now - 60000 },
        { "never after arrival", 10000, now + 50000, now },
        { "never past relay time + 120 s", 600000, now - 1000, now - 600000 + 120000 },
        { "no claim", 5000, std::nullopt, now - 5000 },
    };
    PeerSide bob = peer();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString wire = u"w%1-bob"_s.arg(++n);
        Json payload { { "text", row.name }, { "mid", wire } };
        if (row.claim)
            payload["sts"] = *row.claim;
        // The member "at" carries the relay's time for the item as ISO text in UTC with
        // milliseconds.
        const QString id = deliver(bob.peer->id, envelope(bob, payload), Json { { "at", iso(now - row.relayAgoMs) } });
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        ASSERT_NE(chatWith(bob.peer->id), nullptr);
        const QList<Message> stored = storedIn(chatWith(bob.peer->id)->contact().id());
        ASSERT_EQ(stored.size(), n);
        // Looked up by wire id, because the sent times of the rows do not rise in the order in
        // which they arrive.
        const auto it
            = std::find_if(stored.begin(), stored.end(), [&wire](const Message& m) { return m.wireId() == wire; });
        ASSERT_NE(it, stored.end());
        EXPECT_EQ(it->sentAt(), row.expected);
    }
}

TEST_F(InboundRoadTest, a_failed_decryption_stays_with_the_relay_until_its_third_failure)
{
    PeerSide bob = peer();
    const QString id = deliverTamperedAfterFirstText(bob);
    // The first failure comes from the delivery itself. Each rejoin() makes the relay hand the
    // item out again, so the second failure follows the first rejoin and the third follows the
    // last one.
    for (int failure = 1; failure <= 2; ++failure) {
        SCOPED_TRACE(failure);
        VELKANI_WAIT_EQ(state().inboundRoad().failures(id), failure);
        settle();
        // An item that may still open must not be marked as seen, or its next delivery would be
        // acknowledged without another try.
        EXPECT_FALSE(state().inboundRoad().seen(id));
        EXPECT_EQ(acksOf(id), 0u);
        EXPECT_EQ(undelivered(), 1u);
        rejoin();
    }
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    // The log swallows the repeats of one error within 30 s.
    EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 1u);
    EXPECT_EQ(count(u"error"_s, u"poison_dropped"), 1u);
    EXPECT_EQ(undelivered(), 0u);
    // The counter is removed when the item is given up, and from then on the seen mark answers any
    // repeat.
    EXPECT_EQ(state().inboundRoad().failures(id), 0);
    EXPECT_TRUE(state().inboundRoad().seen(id));
    EXPECT_EQ(storedTexts(bob.peer->id), QStringList { u"first"_s });
}

TEST_F(InboundRoadTest, a_sealed_envelope_that_does_not_open_is_poison_only_where_it_could_have_opened)
{
    PeerSide bob = peer();
    const QString inner = envelope(bob, Json { { "text", "x" }, { "mid", "w1" } });
    const auto own = await(state().sessionLayer().routing.ownSealKeys());
    ASSERT_TRUE(own.has_value());
    // Sealed with this account's keys but for Bob as the recipient, so the keys match and the
    // envelope still does not open here.
    const QString forOther = await(SealedSender::seal(bob.peer->id, inner, own->ik, own->ek, bob.peer->id, true));

    const QString id = deliver(bob.peer->id, forOther);
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    // The log carries only the first six characters of the relay id.
    EXPECT_EQ(logged(u"security"_s, u"sealed_open_fail"),
        std::vector<std::string> { R"({"id":")" + id.left(6).toStdString() + R"("})" });

    // A state without its identity yet leaves the item to the relay.
    AppState bare(StateRole::headless);
    const Json item { { "id", "r-1" }, { "from", bob.peer->id }, { "ciphertext", forOther } };
    // Called directly, with no channel, to read the result itself. Without an identity the failure
    // says nothing about the item, so it is left with the relay and not marked as seen.
    EXPECT_EQ(await(bare._handleIncoming(item)), InboundEnd::leave);
    EXPECT_FALSE(bare.inboundRoad().seen(u"r-1"_s));
}

TEST_F(InboundRoadTest, a_payload_dropped_for_a_wrongly_typed_member_is_receipted_when_it_has_a_text_mid)
{
    struct Row {
        const char* name;
        Json payload;
        size_t receipts;
    };
    // All four payloads decrypt and are then dropped whole for one member of the wrong type. The
    // first three still have a string as "mid", so the sender gets a receipt; in the last one
    // "mid" is the number 7 and there is no id to name in a receipt.
    const std::vector<Row> rows {
        { "number in text", Json { { "text", 5 }, { "mid", "w1" } }, 1 },
        { "fractional ttl", Json { { "text", "t" }, { "mid", "w2" }, { "ttl", 1.5 } }, 1 },
        { "text in media", Json { { "media", "x" }, { "mid", "w3" } }, 1 },
        { "number in mid", Json { { "text", "t" }, { "mid", 7 } }, 0 },
    };
    PeerSide bob = peer();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = count(u"msg"_s, u"receipt_out");
        const QString id = deliver(bob.peer->id, envelope(bob, row.payload));
        // The acknowledgement comes in every row, since delivering the same payload again would
        // not make it valid.
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        EXPECT_EQ(count(u"msg"_s, u"receipt_out"), before + row.receipts);
    }
    EXPECT_EQ(chatWith(bob.peer->id), nullptr);
    EXPECT_EQ(count(u"msg"_s, u"recv"), 0u);
}

TEST_F(InboundRoadTest, a_row_the_store_refuses_stays_with_the_relay_and_is_stored_once_on_the_next_join)
{
    PeerSide bob = peer();
    // Makes the database refuse new message rows while everything before that step still works.
    failRowInserts(true);
    const QString id = sendText(bob, u"keep me"_s, u"w1-bob"_s);
    VELKANI_WAIT_EQ(count(u"msg"_s, u"inbound_store_failed"), 1u);
    settle();
    EXPECT_EQ(acksOf(id), 0u);
    EXPECT_EQ(undelivered(), 1u);
    EXPECT_FALSE(state().inboundRoad().seen(id));
    // A refused row is not a failed decryption. Counting it would turn a good message into poison
    // after three tries on a failing disk.
    EXPECT_EQ(state().inboundRoad().failures(id), 0);
    EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 0u);
    // A receipt would tell the sender that the message had arrived when it is not stored.
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 0u);
    // The conversation is already there at this point, but the message must not be shown in it
    // before its row exists.
    ASSERT_NE(chatWith(bob.peer->id), nullptr);
    EXPECT_TRUE(chatWith(bob.peer->id)->messages().isEmpty());

    failRowInserts(false);
    rejoin();
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_EQ(storedTexts(bob.peer->id), QStringList { u"keep me"_s });
    // The second attempt adds the message once, both in memory and in the store.
    EXPECT_EQ(chatWith(bob.peer->id)->messages().size(), 1);
    EXPECT_EQ(undelivered(), 0u);
}

// A kill after the session moved on and before the acknowledgement left: the
// relay delivers the item again under its id to a fresh state, whose session
// can no longer open it. It is recognised by its relay id and receipted
// again, never stored twice.
TEST_F(InboundRoadTest, an_item_taken_before_a_restart_is_receipted_again_under_its_relay_id_without_decryption)
{
    PeerSide bob = peer();
    PeerSide carol = peer();
    // The second row is a shared contact without a "text" member, which shows that recognition by
    // relay id does not depend on the kind of message.
    const struct {
        const char* name;
        Json payload;
    } rows[] = {
        { "text", Json { { "text", "kept" }, { "mid", "w1-bob" } } },
        { "shared contact",
            Json { { "cshare", { { "acc", carol.peer->id.toStdString() }, { "label", "Carol" } } },
                { "mid", "w2-bob" } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString wire = qstr(row.payload["mid"].get<std::string>());
        const QString ciphertext = envelope(bob, row.payload);
        const QString id = deliver(bob.peer->id, ciphertext);
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        restart();
        boot();
        // Taken after the new state has booted, so that only the receipt caused by the repeated
        // push is measured.
        const size_t receipts = count(u"msg"_s, u"receipt_out");
        relay().live->push(
            me(), u"message:new"_s, Json { { "id", id }, { "from", bob.peer->id }, { "ciphertext", ciphertext } });
        VELKANI_WAIT_EQ(acksOf(id), 1u);
        EXPECT_EQ(count(u"msg"_s, u"receipt_out"), receipts + 1);
        // Zero here means that the item was recognised before the session was asked. A repeat
        // under a new relay id would be dropped by way of the used-up key instead.
        EXPECT_EQ(count(u"msg"_s, u"key_gone_dropped"), 0u);
        EXPECT_EQ(count(u"error"_s, u"decrypt_fail"), 0u);
        ASSERT_NE(chatWith(bob.peer->id), nullptr);
        const QList<Message> stored = storedIn(chatWith(bob.peer->id)->contact().id());
        EXPECT_EQ(
            std::count_if(stored.begin(), stored.end(), [&wire](const Message& m) { return m.wireId() == wire; }), 1);
    }
}

TEST_F(InboundRoadTest, failed_decryptions_are_counted_across_restarts_so_poison_leaves_the_relay)
{
    PeerSide bob = peer();
    const QString id = deliverTamperedAfterFirstText(bob);
    // Each boot connects again and the relay offers the item once more, so a round adds one
    // failure. The count has to survive restart(), or it would begin at 1 every time and the limit
    // would never be reached. The last boot in the loop brings the final failure.
    for (int failure = 1; failure < InboundRoad::kPoisonFailures; ++failure) {
        SCOPED_TRACE(failure);
        VELKANI_WAIT_EQ(state().inboundRoad().failures(id), failure);
        settle();
        EXPECT_EQ(acksOf(id), 0u);
        restart();
        boot();
    }
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_EQ(undelivered(), 0u);
    EXPECT_EQ(storedTexts(bob.peer->id), QStringList { u"first"_s });
}

TEST_F(InboundRoadTest, an_item_that_overtook_its_session_start_opens_as_soon_as_the_start_does)
{
    PeerSide bob = peer();
    const QString start = envelope(bob, Json { { "text", "first" }, { "mid", "w1-bob" } });
    // Made before anything is delivered, in the order the peer sent them. Only the first is a
    // session start of type "pkm", and the second cannot be opened without it.
    const QString next = envelope(bob, Json { { "text", "second" }, { "mid", "w2-bob" } });
    ASSERT_EQ(RatchetSession::typeOf(start), u"pkm"_s);
    ASSERT_NE(RatchetSession::typeOf(next), u"pkm"_s);
    const QString nextId = deliver(bob.peer->id, next);
    VELKANI_WAIT_EQ(state().inboundRoad().failures(nextId), 1);
    settle();
    EXPECT_EQ(acksOf(nextId), 0u);
    // No rejoin: the relay would hand it out again only then.
    const QString startId = deliver(bob.peer->id, start);
    // Opening the start triggers another try of the held item within the same connection.
    VELKANI_WAIT_EQ(acksOf(nextId), 1u);
    EXPECT_EQ(acksOf(startId), 1u);
    EXPECT_EQ(undelivered(), 0u);
    EXPECT_EQ(state().inboundRoad().failures(nextId), 0);
    QStringList texts = storedTexts(bob.peer->id);
    // Sorted because the order of the two rows is not what this test is about.
    texts.sort();
    EXPECT_EQ(texts, (QStringList { u"first"_s, u"second"_s }));
    // The session the start set up is not restarted by a repair.
    waitUntil([] { return false; }, std::chrono::milliseconds(SessionWaits::kStartWaitMs + 500));
    // The pause before this is in real time and lasts longer than the wait for a start, so a
    // repair still pending from the first failure would have shown by now.
    EXPECT_EQ(count(u"device"_s, u"legacy_reinit"), 0u);
}

TEST_F(InboundRoadTest, a_failure_no_session_start_follows_gets_its_session_repaired_after_the_wait_for_one)
{
    PeerSide bob = peer();
    // A new sender's item whose start never comes.
    const QString start = envelope(bob, Json { { "text", "first" }, { "mid", "w1-bob" } });
    ASSERT_EQ(RatchetSession::typeOf(start), u"pkm"_s);
    const QString id = deliver(bob.peer->id, envelope(bob, Json { { "text", "second" }, { "mid", "w2-bob" } }));
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 1);
    // The sender has to be unknown for this path; for a known contact the repair does not wait.
    ASSERT_FALSE(state().hasContact(bob.peer->id));
    settle();
    EXPECT_EQ(count(u"device"_s, u"legacy_reinit"), 0u);
    // The zero just above shows that the repair is not immediate. It is due after the wait for a
    // start, and three times that span leaves room for a slow machine.
    VELKANI_WAIT_EQ_FOR(count(u"device"_s, u"legacy_reinit"), 1u, SessionWaits::kStartWaitMs * 3);
    // The repair concerns the session only. The item stays with the relay until it opens or
    // reaches its third failure.
    EXPECT_EQ(acksOf(id), 0u);
}

TEST_F(InboundRoadTest, an_item_a_new_session_start_did_not_open_gets_its_session_repaired_at_once)
{
    PeerSide bob = peer();
    const QString id = deliverTamperedAfterFirstText(bob);
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 1);
    // A start for something else: it skips the waiting repair, and the item
    // still fails when tried again after it.
    const QString started = deliver(bob.peer->id, envelope(bob, Json { { "text", "w3" }, { "mid", "w3-bob" } }, true));
    VELKANI_WAIT_EQ(acksOf(started), 1u);
    // The start caused another try of the held item, which failed again because its authentication
    // code is wrong in any session.
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 2);
    // Well before another wait for a start could end.
    VELKANI_WAIT_EQ_FOR(count(u"device"_s, u"legacy_reinit"), 1u, SessionWaits::kStartWaitMs / 2);
    EXPECT_EQ(acksOf(id), 0u);
}

TEST_F(InboundRoadTest, a_known_contacts_item_that_fails_to_open_gets_its_session_repaired_at_once)
{
    PeerSide bob = peer();
    const QString id = deliverTamperedAfterFirstText(bob);
    ASSERT_TRUE(state().hasContact(bob.peer->id));
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 1);
    // Half the waiting time is the limit, so a repair that first waited for a session start would
    // come too late to pass.
    VELKANI_WAIT_EQ_FOR(count(u"device"_s, u"legacy_reinit"), 1u, SessionWaits::kStartWaitMs / 2);
    EXPECT_EQ(acksOf(id), 0u);
}

TEST_F(InboundRoadTest, an_item_held_for_a_session_start_is_still_poison_at_its_third_failure_however_many_starts_come)
{
    PeerSide bob = peer();
    const QString id = deliverTamperedAfterFirstText(bob);
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 1);
    // Sends a message that begins a new session, with the same string as text and wire id, and
    // waits until it is taken. Each such start makes the road try the held item again.
    const auto newStart = [&](const char* wire) {
        const QString started = deliver(bob.peer->id, envelope(bob, Json { { "text", wire }, { "mid", wire } }, true));
        VELKANI_WAIT_EQ(acksOf(started), 1u);
    };
    newStart("w3-bob");
    // One failure came from the delivery and one from the try after the first start. The second
    // start brings the third, and with it the acknowledgement.
    VELKANI_WAIT_EQ(state().inboundRoad().failures(id), 2);
    settle();
    EXPECT_EQ(acksOf(id), 0u);
    newStart("w4-bob");
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    EXPECT_EQ(count(u"error"_s, u"poison_dropped"), 1u);
    // Dropped for good: a later start tries nothing again.
    newStart("w5-bob");
    settle();
    // Still one acknowledgement and a failure count of 0: the item was taken off the list of held
    // ones when it was dropped.
    EXPECT_EQ(acksOf(id), 1u);
    EXPECT_EQ(state().inboundRoad().failures(id), 0);
    EXPECT_EQ(undelivered(), 0u);
}

} // namespace
} // namespace velkani::test
