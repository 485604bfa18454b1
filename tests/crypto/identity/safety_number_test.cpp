// Safety numbers: symmetric in the parties, post-quantum keys only when both
// have one, one party's inputs move only its half, the display form, and the
// digits of fixed vectors and of fresh random keys as the independent
// oracle/safety_number_oracle.py computes them.

#include "app/crypto/identity/safety_number.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/random.h"
#include "tests/crypto/oracle.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Checks the 60-digit number derived from two parties' ids, identity keys and optional
// post-quantum keys. The helper number passes everything on to SafetyNumber::compute, and
// bothSides calls it twice with the roles exchanged. The digits are compared with those of a
// swapped call, of a call with one input changed, of stored vectors and of a Python script given
// random keys. The display form is tested apart from this, on plain digit strings.
const QByteArray kAlice(32, '\x01');
const QByteArray kBob(32, '\x02');
const QByteArray kAlicePq(1952, '\x03');
const QByteArray kBobPq(1952, '\x04');

// An empty optional means that the party has no post-quantum key.
QString number(const QString& a, const QByteArray& ak, std::optional<QByteArray> apq, const QString& b,
    const QByteArray& bk, std::optional<QByteArray> bpq)
{
    return SafetyNumber::compute(a, bytesOf(ak), apq, b, bytesOf(bk), bpq);
}

TEST(SafetyNumber, same_number_on_both_sides_and_pq_needs_both)
{
    const QString plain = number(u"alice"_qs, kAlice, {}, u"bob"_qs, kBob, {});
    // Sixty digits are thirty for each party.
    ASSERT_EQ(plain.size(), 60);
    for (QChar c : plain)
        EXPECT_TRUE(c.isDigit());
    // Each party passes itself first, so the two devices call with opposite argument order and
    // must still show the same digits.
    EXPECT_EQ(number(u"bob"_qs, kBob, {}, u"alice"_qs, kAlice, {}), plain);
    // A key that one party alone has is left out completely: the result equals the number without
    // any post-quantum key, not a third value.
    EXPECT_EQ(number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, {}), plain);

    const QString pq = number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, kBobPq);
    // With a key on both sides the digits must move, which shows that the keys really enter the
    // computation.
    EXPECT_NE(pq, plain);
    EXPECT_EQ(number(u"bob"_qs, kBob, kBobPq, u"alice"_qs, kAlice, kAlicePq), pq);
}

TEST(SafetyNumber, one_partys_change_moves_only_its_thirty_digits)
{
    const QString base = number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, kBobPq);
    // The halves are sorted before they are joined, so a party's thirty digits may stand first or
    // last. The check below therefore looks for a half anywhere, not at its old position.
    const QStringList halves { base.left(30), base.mid(30) };
    // Changing the copy detaches it, so the shared constant kBob keeps its bytes for the other
    // tests.
    QByteArray otherKey = kBob;
    otherKey[31] = '\x09';
    QByteArray otherPq = kBobPq;
    otherPq[0] = '\x00';
    // The three variants change Bob's id, his identity key and his post-quantum key, one at a
    // time; Alice's inputs stay as they are.
    for (const QString& changed : { number(u"alice"_qs, kAlice, kAlicePq, u"bob2"_qs, kBob, kBobPq),
             number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, otherKey, kBobPq),
             number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, otherPq) }) {
        const QStringList now { changed.left(30), changed.mid(30) };
        // Alice's half survives (on either side after sorting); Bob's does not.
        const int kept = int(now.contains(halves[0])) + int(now.contains(halves[1]));
        // Two kept halves would mean that Bob's change had no effect, and none that it had reached
        // into Alice's digits.
        EXPECT_EQ(kept, 1);
    }
}

// A JSON null stands for "no such key". A field that is absent makes at throw instead, so a
// misspelt vector fails and does not pass as a party without a key.
std::optional<QByteArray> keyOf(const Json& row, const char* key)
{
    if (row.at(key).is_null())
        return std::nullopt;
    return test::fromHex(row.at(key).get<std::string>());
}

// The number of an oracle case, from the own side and from the peer's.
std::pair<std::string, std::string> bothSides(const Json& row)
{
    const QString own = QString::fromStdString(row.at("own_id").get<std::string>());
    const QString peer = QString::fromStdString(row.at("peer_id").get<std::string>());
    // Identity keys are dereferenced directly: a row may leave out post-quantum keys but not
    // these.
    const QByteArray ownIk = *keyOf(row, "own_ik");
    const QByteArray peerIk = *keyOf(row, "peer_ik");
    return { number(own, ownIk, keyOf(row, "own_pq"), peer, peerIk, keyOf(row, "peer_pq")).toStdString(),
        number(peer, peerIk, keyOf(row, "peer_pq"), own, ownIk, keyOf(row, "own_pq")).toStdString() };
}

TEST(SafetyNumber, digits_are_the_independent_scripts_and_a_wrong_label_differs)
{
    const Json rows = test::readVectors("identity/data/safety_number_vectors.json").at("safety_number");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const Json& row : rows) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const auto [fromOwn, fromPeer] = bothSides(row);
        EXPECT_EQ(fromOwn, fromPeer);
        // Rows not marked valid carry digits that must not come out. Both sides still have to
        // agree with each other on such a row.
        if (row.at("valid").get<bool>())
            EXPECT_EQ(fromOwn, row.at("digits"));
        else
            EXPECT_NE(fromOwn, row.at("digits"));
    }
}

TEST(SafetyNumber, independent_script_agrees_on_fresh_random_keys)
{
    auto hexOf = [](std::size_t n) { return randomBytes(n).toHex().toStdString(); };
    // The first case has no post-quantum keys and an id with a non-ASCII letter, so both
    // implementations must turn text into the same bytes; the second has keys on both sides. The
    // random values are drawn once into this array, so the script and the code under test see the
    // same ones.
    const Json cases = Json::array({
        { { "own_id", "acct-r\u00e9mi" }, { "own_ik", hexOf(32) }, { "own_pq", nullptr }, { "peer_id", "acct-p" },
            { "peer_ik", hexOf(32) }, { "peer_pq", nullptr } },
        { { "own_id", "acct-a" }, { "own_ik", hexOf(32) }, { "own_pq", hexOf(1952) }, { "peer_id", "acct-b" },
            { "peer_ik", hexOf(32) }, { "peer_pq", hexOf(1952) } },
    });
    const auto run = test::runOracle("identity/oracle/safety_number_oracle.py", Json { { "cases", cases } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bothSides(cases[i]).first, run.output["digits"][i]);
}

TEST(SafetyNumber, display_form_has_three_lines_of_four_groups)
{
    const QString digits = QStringLiteral("012345678901234567890123456789012345678901234567890123456789");
    // Sixty digits make twelve groups of five: two spaces between groups, a line break after each
    // fourth, nothing at the end.
    EXPECT_EQ(SafetyNumber::format(digits),
        QStringLiteral("01234  56789  01234  56789\n01234  56789  01234  56789\n01234  56789  01234  56789"));
    // Seven digits give one full group and a shorter one; the rest is kept and not filled up.
    EXPECT_EQ(SafetyNumber::format(QStringLiteral("1234567")), QStringLiteral("12345  67"));
    EXPECT_EQ(SafetyNumber::format(QString()), QString());
}

} // namespace
} // namespace velkani
