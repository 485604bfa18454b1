// The double ratchet on its own: out-of-order delivery, the skipped-key
// limits, all-or-nothing decryption, the stored form and the failure texts
// of the post-quantum ratchet steps.

#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/double_ratchet.h"
#include "app/crypto/session/serial_lock.h"
#include "app/crypto/session/session_error.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkani {
namespace {

using test::await;
using test::failureOf;

struct Pair {
    DoubleRatchet alice;
    DoubleRatchet bob;
};

// Builds both ends from one secret. Alice gets only the public half of spk and can send at once;
// Bob gets the key pair and has to receive first. A null kem gives the classic ratchet without
// post-quantum steps.
Pair makePair(const PqKem* kem)
{
    const Secret<32> secret = randomSecret<32>();
    const X25519KeyPair spk = X25519KeyPair::generate();
    const PublicKey32 spkPub = spk.publicKey();
    DoubleRatchet alice = await(DoubleRatchet::initSender(secret.clone(), spkPub, kem));
    DoubleRatchet bob
        = DoubleRatchet::initReceiver(secret.clone(), X25519KeyPair::fromPrivate(spk.privateKey().clone()), kem);
    return { std::move(alice), std::move(bob) };
}

QByteArray text(int i)
{
    return QByteArray("message ") + QByteArray::number(i);
}

// Encrypts count messages in order without delivering them, so a test can choose what arrives and
// when. Message i of the result carries text(first + i).
std::vector<RatchetMessage> send(DoubleRatchet& from, int count, int first = 0)
{
    std::vector<RatchetMessage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(await(from.encrypt(text(first + i))));
    return out;
}

// The serialized state serves as a snapshot: equal strings before and after a call show that
// nothing in the stored form changed.
std::string stateOf(const DoubleRatchet& r)
{
    return r.toJson().dump();
}

// Copies a ratchet by way of its stored form. The callback turns the stored KEM number back into
// an implementation and knows only 768; for other numbers it returns null.
DoubleRatchet copyOf(const DoubleRatchet& r)
{
    return DoubleRatchet::fromJson(
        r.toJson(), [](long long n) -> const PqKem* { return n == 768 ? &MlKemNativeKem::mlKem768() : nullptr; });
}

// The parameter chooses the mode, so each TEST_P below runs once with ML-KEM-768 and once without
// a KEM.
class Ratchet : public ::testing::TestWithParam<bool> {
protected:
    const PqKem* kem() const { return GetParam() ? &MlKemNativeKem::mlKem768() : nullptr; }
};

TEST_P(Ratchet, messages_in_reverse_order_and_across_steps_all_decrypt)
{
    Pair p = makePair(kem());
    EXPECT_EQ(p.alice.postQuantum(), GetParam());
    for (int round = 0; round < 3; ++round) {
        auto fromAlice = send(p.alice, 5, round * 10);
        // Message 4 arrives first and makes Bob store the keys of 0 to 3, which the rest of the
        // loop uses up. That is why the skipped count is zero afterwards.
        for (int i = 4; i >= 0; --i)
            EXPECT_EQ(await(p.bob.decrypt(fromAlice[i])), text(round * 10 + i));
        EXPECT_EQ(p.bob.skippedCount(), 0u);
        auto fromBob = send(p.bob, 3, 100 + round);
        // The index is worked out from the element's address in the vector, so m must stay a
        // reference.
        for (const auto& m : fromBob)
            EXPECT_EQ(await(p.alice.decrypt(m)), text(100 + round + int(&m - fromBob.data())));
    }
}

TEST_P(Ratchet, late_message_of_the_previous_chain_decrypts_after_a_step)
{
    Pair p = makePair(kem());
    auto early = send(p.alice, 3);
    EXPECT_EQ(await(p.bob.decrypt(early[0])), text(0));
    auto reply = send(p.bob, 1, 50);
    EXPECT_EQ(await(p.alice.decrypt(reply[0])), text(50));
    auto next = send(p.alice, 1, 60); // a new chain, pn = 3
    EXPECT_EQ(next[0].h.pn, 3);
    // Bob has read one message of the old chain, and pn = 3 tells him it held three. He therefore
    // has to keep keys 1 and 2 before stepping, or the two late messages below could not be
    // opened.
    EXPECT_EQ(await(p.bob.decrypt(next[0])), text(60));
    EXPECT_EQ(await(p.bob.decrypt(early[2])), text(2));
    EXPECT_EQ(await(p.bob.decrypt(early[1])), text(1));
}

TEST_P(Ratchet, replayed_or_tampered_message_fails_and_leaves_state_unchanged)
{
    Pair p = makePair(kem());
    auto ms = send(p.alice, 3);
    await(p.bob.decrypt(ms[0]));
    await(p.bob.decrypt(ms[2])); // ms[1] now waits in the store
    await(p.bob.decrypt(ms[1]));

    std::vector<std::pair<const char*, RatchetMessage>> bad;
    // The two replays lose their keys in different ways: ms[2] was read straight from the chain,
    // while the key of ms[1] was taken from the store.
    bad.emplace_back("replay of a chain message", ms[2]);
    bad.emplace_back("replay of a stored-key message", ms[1]);
    auto next = send(p.alice, 1, 9)[0];
    auto ct = next;
    ct.ct[0] = char(ct.ct[0] ^ 1);
    bad.emplace_back("altered ciphertext", ct);
    auto mac = next;
    mac.mac[3] = char(mac.mac[3] ^ 0x40);
    bad.emplace_back("altered tag", mac);
    auto counter = next;
    // Alice has sent 0 to 2, so next is number 3. Claiming 4 makes Bob skip a key and try the
    // wrong one, and neither change may last.
    counter.h.n = 4;
    bad.emplace_back("altered counter", counter);
    auto shortNonce = next;
    shortNonce.n.chop(1);
    bad.emplace_back("short nonce", shortNonce);
    auto foreign = next;
    // An unfamiliar dh value calls for a ratchet step, which must not remain once the message is
    // refused.
    foreign.h.dh = X25519KeyPair::generate().publicKey();
    bad.emplace_back("foreign ratchet key", foreign);

    const std::string before = stateOf(p.bob);
    for (auto& [name, m] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(await(p.bob.decrypt(m)), CryptoError);
        EXPECT_EQ(stateOf(p.bob), before);
    }
    // Replays are told apart: their keys are gone, so nothing will ever open them.
    for (const RatchetMessage& replay : { ms[2], ms[1] }) {
        try {
            await(p.bob.decrypt(replay));
            ADD_FAILURE() << "a replay opened";
        } catch (const SessionError& error) {
            EXPECT_STREQ(error.what(), kMessageKeyGone);
        }
    }
    // The genuine message still opens, so none of the altered copies used up its key.
    EXPECT_EQ(await(p.bob.decrypt(next)), text(9));
}

TEST_P(Ratchet, gap_of_1000_decrypts_and_1001_is_refused_unchanged)
{
    Pair p = makePair(kem());
    auto ms = send(p.alice, 1003);
    await(p.bob.decrypt(ms[0])); // nr = 1

    // The refusal is tried on a copy, which leaves p.bob at nr = 1 for the largest gap that is
    // allowed.
    DoubleRatchet refused = copyOf(p.bob);
    const std::string before = stateOf(refused);
    EXPECT_EQ(failureOf([&] { await(refused.decrypt(ms[1002])); }), "too many skipped messages"); // skips 1..1001
    EXPECT_EQ(stateOf(refused), before);

    EXPECT_EQ(await(p.bob.decrypt(ms[1001])), text(1001)); // skips 1..1000
    EXPECT_EQ(p.bob.skippedCount(), 1000u);
}

TEST_P(Ratchet, total_cap_evicts_exactly_the_oldest_key)
{
    Pair p = makePair(kem());
    auto ms = send(p.alice, 2004);
    await(p.bob.decrypt(ms[1000])); // skips 0..999
    // Message 1000 left nr at 1001, so this gap is again exactly 1000 keys. Filling the store
    // takes two jumps because one gap may not exceed 1000.
    await(p.bob.decrypt(ms[2001])); // skips 1001..2000: 2000 stored
    ASSERT_EQ(p.bob.skippedCount(), 2000u);
    await(p.bob.decrypt(ms[2003])); // skips 2002: the oldest (0) goes
    EXPECT_EQ(p.bob.skippedCount(), 2000u);
    const Json skipped = p.bob.toJson()["skipped"];
    // The bar before the number matters: without it, an entry for 11 or 21 would also match.
    EXPECT_TRUE(QString::fromStdString(skipped[0]["k"].get<std::string>()).endsWith(QStringLiteral("|1")));
    EXPECT_TRUE(QString::fromStdString(skipped.back()["k"].get<std::string>()).endsWith(QStringLiteral("|2002")));
    // Key 0 was evicted, so its message can no longer be read, while key 1, now the oldest, still
    // works.
    EXPECT_THROW(await(p.bob.decrypt(ms[0])), SessionError);
    EXPECT_EQ(await(p.bob.decrypt(ms[1])), text(1));
}

TEST_P(Ratchet, stored_form_continues_the_conversation_with_skipped_keys_in_order)
{
    Pair p = makePair(kem());
    auto ms = send(p.alice, 6);
    await(p.bob.decrypt(ms[5]));
    DoubleRatchet bob = copyOf(p.bob);
    DoubleRatchet alice = copyOf(p.alice);
    // Loading and saving again must give the same text, including the order of the skipped keys,
    // as eviction goes by age.
    EXPECT_EQ(stateOf(bob), stateOf(p.bob));
    EXPECT_EQ(bob.toJson().contains("pq"), GetParam());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(await(bob.decrypt(ms[i])), text(i));
    auto reply = send(bob, 1, 7);
    EXPECT_EQ(await(alice.decrypt(reply[0])), text(7));
}

INSTANTIATE_TEST_SUITE_P(
    ClassicAndPostQuantum, Ratchet, ::testing::Bool(), [](const auto& info) { return info.param ? "pq" : "classic"; });

TEST(RatchetForm, stored_ratchet_naming_an_unknown_kem_fails_with_pq_unavailable)
{
    Pair p = makePair(&MlKemNativeKem::mlKem768());
    Json stored = p.alice.toJson();
    stored["pq"] = 1024;
    // The number in the text comes from the stored pq field. The callback returns null, and
    // loading must then fail rather than carry on as a classic ratchet.
    EXPECT_EQ(failureOf([&] { DoubleRatchet::fromJson(stored, [](long long) -> const PqKem* { return nullptr; }); }),
        "pq_unavailable: stored session needs ML-KEM-1024");
    Json missing = p.alice.toJson();
    missing.erase("rk");
    EXPECT_THROW(
        DoubleRatchet::fromJson(missing, [](long long) { return &MlKemNativeKem::mlKem768(); }), CryptoFormatError);
}

TEST(RatchetForm, stored_ratchet_whose_public_key_is_not_its_private_keys_is_refused_unchanged)
{
    Pair p = makePair(&MlKemNativeKem::mlKem768());
    // Bob starts without knowing a key of Alice's. One message fills his dhr, so the swap below
    // has a real key to put in.
    await(p.bob.decrypt(send(p.alice, 1)[0]));
    for (const DoubleRatchet* r : { &p.alice, &p.bob }) {
        Json stored = r->toJson();
        // The peer's key in place of our own: a restored ratchet would send
        // under a key it cannot answer.
        stored["dhs_pub"] = stored["dhr"];
        const std::string before = stored.dump();
        EXPECT_EQ(
            failureOf([&] { DoubleRatchet::fromJson(stored, [](long long) { return &MlKemNativeKem::mlKem768(); }); }),
            "stored ratchet key pair does not match");
        EXPECT_EQ(stored.dump(), before);
    }
}

TEST(RatchetForm, header_aad_and_json_have_the_fixed_layout)
{
    RatchetHeader h;
    h.dh.fill(7);
    h.pn = 3;
    h.n = 0;
    const QString dh = test::b64(QByteArray(32, 7));
    // The layout is base64 dh, pn and n joined by bars. The KEM fields are appended only when set:
    // bytes 01 01 become AQE= and byte 02 becomes Ag==.
    EXPECT_EQ(h.aad(), (dh + QStringLiteral("|3|0")).toUtf8());
    EXPECT_EQ(h.toJson().dump(), "{\"dh\":\"" + dh.toStdString() + "\",\"pn\":3,\"n\":0}");
    h.pqk = QByteArray(2, 1);
    h.pqct = QByteArray(1, 2);
    EXPECT_EQ(h.aad(), (dh + QStringLiteral("|3|0|AQE=|Ag==")).toUtf8());

    const Pair p = makePair(nullptr);
    const Json stored = p.alice.toJson();
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        keys.push_back(it.key());
    // The order of the keys is compared too, not just their presence. No pq entry appears because
    // this pair has no KEM.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "dhs_priv", "dhs_pub", "dhr", "rk", "cks", "ckr", "ns", "nr", "pn", "skipped" }));
    // Alice has received nothing yet, so she has no receiving chain key.
    EXPECT_TRUE(stored["ckr"].is_null());
}

TEST(RatchetForm, malformed_headers_fail_to_parse)
{
    const std::string dh = test::b64(QByteArray(32, 1)).toStdString();
    // Each row breaks one thing: a missing, mistyped, undecodable or 31-byte dh, a missing or
    // textual pn, a fractional n, a numeric pqk, and lastly a value that is not an object.
    const Json rows[] = {
        Json { { "pn", 0 }, { "n", 0 } },
        Json { { "dh", 5 }, { "pn", 0 }, { "n", 0 } },
        Json { { "dh", "%%%" }, { "pn", 0 }, { "n", 0 } },
        Json { { "dh", test::b64(QByteArray(31, 1)).toStdString() }, { "pn", 0 }, { "n", 0 } },
        Json { { "dh", dh }, { "n", 0 } },
        Json { { "dh", dh }, { "pn", "0" }, { "n", 0 } },
        Json { { "dh", dh }, { "pn", 0 }, { "n", 1.5 } },
        Json { { "dh", dh }, { "pn", 0 }, { "n", 0 }, { "pqk", 3 } },
        Json::array(),
    };
    for (const Json& row : rows) {
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(failureOf([&] { RatchetHeader::fromJson(row); }), "ratchet header is malformed");
    }
}

TEST(RatchetPq, downgrade_and_ciphertext_failures_have_their_texts)
{
    const PqKem* kem = &MlKemNativeKem::mlKem768();
    struct Row {
        const char* name;
        std::function<void(RatchetMessage&)> change;
        const char* failure;
    };
    // Bob has no KEM pair yet, so both pqct rows would fail for that reason alone. The 1087-byte
    // one reports its size instead, which shows that the length is checked first; an ML-KEM-768
    // ciphertext has 1088 bytes.
    const Row first[] = {
        { "header without pqk", [](RatchetMessage& m) { m.h.pqk.reset(); }, "pq_downgrade: header without a KEM key" },
        { "short pqk", [](RatchetMessage& m) { m.h.pqk->chop(1); }, "pq_downgrade: header without a KEM key" },
        { "1087-byte pqct", [](RatchetMessage& m) { m.h.pqct = QByteArray(1087, 0); }, "pq_ct_size: 1087" },
        { "pqct to a responder without a KEM pair", [](RatchetMessage& m) { m.h.pqct = QByteArray(1088, 0); },
            "pq_downgrade: ciphertext without a key" },
    };
    Pair p = makePair(kem);
    const RatchetMessage m0 = send(p.alice, 1)[0];
    // The first message offers Alice's KEM key but has no ciphertext, as she has not seen a KEM
    // key from Bob. The row that shortens pqk also relies on it being set.
    ASSERT_TRUE(m0.h.pqk && !m0.h.pqct);
    const std::string before = stateOf(p.bob);
    for (const Row& row : first) {
        SCOPED_TRACE(row.name);
        RatchetMessage m = m0;
        row.change(m);
        EXPECT_EQ(failureOf([&] { await(p.bob.decrypt(m)); }), row.failure);
        EXPECT_EQ(stateOf(p.bob), before);
    }

    // Once a peer KEM key was seen, every step must carry a ciphertext.
    await(p.bob.decrypt(m0));
    // Bob's reply brings Alice his KEM key and makes her start a new chain, so her next header
    // must carry a ciphertext.
    await(p.alice.decrypt(send(p.bob, 1)[0]));
    RatchetMessage stepped = send(p.alice, 1)[0];
    ASSERT_TRUE(stepped.h.pqct.has_value());
    EXPECT_EQ(stepped.h.pqct->size(), 1088);
    RatchetMessage stripped = stepped;
    stripped.h.pqct.reset();
    EXPECT_EQ(failureOf([&] { await(p.bob.decrypt(stripped)); }), "pq_downgrade: ratchet step without a ciphertext");
    // Opening the intact message after the stripped one shows that the refusal left Bob's state
    // usable. Its text is 0 because each send call numbers from zero by default.
    EXPECT_EQ(await(p.bob.decrypt(stepped)), text(0));
}

TEST(RatchetPq, responder_cannot_send_before_its_first_message)
{
    Pair p = makePair(nullptr);
    // A receiver gets its sending chain from the ratchet step that the first incoming message
    // triggers.
    EXPECT_EQ(failureOf([&] { await(p.bob.encrypt("x")); }), "no sending chain");
}

// Parks a coroutine until release() is called. The awaiter may be copied
// by the task's promise, so the handle lives in the gate.
struct Gate {
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { gate->parked = h; }
        void await_resume() const noexcept { }
    };
    Awaiter wait() { return Awaiter { this }; }
    // The slot is emptied before the coroutine resumes, so that it could park here again without
    // its new handle being lost. Something must be parked, as resuming a null handle is undefined.
    void release() { std::exchange(parked, {}).resume(); }
    std::coroutine_handle<> parked;
};

TEST(RatchetLock, operations_run_in_call_order_and_a_failure_does_not_block)
{
    SerialLock lock;
    std::vector<int> order;
    Gate gate;
    // The captures live in the closure, not in the coroutine frame, so op, lock, order and gate
    // must outlive the tasks. An operation logs id on entry and -id on normal completion.
    auto op = [&](int id, bool park, bool fail) -> QCoro::Task<int> {
        // The guard lives until the coroutine's body ends, by return or by exception, and so
        // covers the time spent parked.
        auto guard = co_await lock.acquire();
        order.push_back(id);
        if (park)
            co_await gate.wait();
        if (fail)
            throw std::runtime_error("failed");
        order.push_back(-id);
        co_return id;
    };
    auto first = op(1, true, true);
    auto second = op(2, false, false);
    auto third = op(3, false, false);
    // The tasks start running when called. The first holds the lock at the gate and the other two
    // wait in acquire, so only 1 is logged.
    EXPECT_EQ(order, std::vector<int> { 1 });
    gate.release();
    EXPECT_THROW(await(std::move(first)), std::runtime_error);
    EXPECT_EQ(await(std::move(second)), 2);
    EXPECT_EQ(await(std::move(third)), 3);
    // There is no -1 because the first operation threw. Each later id is followed directly by its
    // negative, so the operations did not overlap.
    EXPECT_EQ(order, (std::vector<int> { 1, 2, -2, 3, -3 }));
}

} // namespace
} // namespace velkani
