// Safety numbers: symmetric in the parties, post-quantum keys only when both
// have one, one party's inputs move only its half, and the display form.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/identity/safety_number.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velkani {
namespace {

const QByteArray kAlice(32, '\x01');
const QByteArray kBob(32, '\x02');
const QByteArray kAlicePq(1952, '\x03');
const QByteArray kBobPq(1952, '\x04');

QString number(const QString& a, const QByteArray& ak, std::optional<QByteArray> apq, const QString& b, const QByteArray& bk,
    std::optional<QByteArray> bpq)
{
    return SafetyNumber::compute(a, bytesOf(ak), apq, b, bytesOf(bk), bpq);
}

TEST(SafetyNumber, same_number_on_both_sides_and_pq_needs_both)
{
    const QString plain = number(u"alice"_qs, kAlice, {}, u"bob"_qs, kBob, {});
    ASSERT_EQ(plain.size(), 60);
    for (QChar c : plain)
        EXPECT_TRUE(c.isDigit());
    EXPECT_EQ(number(u"bob"_qs, kBob, {}, u"alice"_qs, kAlice, {}), plain);
    EXPECT_EQ(number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, {}), plain);

    const QString pq = number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, kBobPq);
    EXPECT_NE(pq, plain);
    EXPECT_EQ(number(u"bob"_qs, kBob, kBobPq, u"alice"_qs, kAlice, kAlicePq), pq);
}

TEST(SafetyNumber, one_partys_change_moves_only_its_thirty_digits)
{
    const QString base = number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, kBobPq);
    const QStringList halves {base.left(30), base.mid(30)};
    QByteArray otherKey = kBob;
    otherKey[31] = '\x09';
    QByteArray otherPq = kBobPq;
    otherPq[0] = '\x00';
    for (const QString& changed : {number(u"alice"_qs, kAlice, kAlicePq, u"bob2"_qs, kBob, kBobPq),
             number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, otherKey, kBobPq),
             number(u"alice"_qs, kAlice, kAlicePq, u"bob"_qs, kBob, otherPq)}) {
        const QStringList now {changed.left(30), changed.mid(30)};
        // Alice's half survives (on either side after sorting); Bob's does not.
        const int kept = int(now.contains(halves[0])) + int(now.contains(halves[1]));
        EXPECT_EQ(kept, 1);
    }
}

TEST(SafetyNumber, display_form_has_three_lines_of_four_groups)
{
    const QString digits = QStringLiteral("012345678901234567890123456789012345678901234567890123456789");
    EXPECT_EQ(SafetyNumber::format(digits),
        QStringLiteral("01234  56789  01234  56789\n01234  56789  01234  56789\n01234  56789  01234  56789"));
    EXPECT_EQ(SafetyNumber::format(QStringLiteral("1234567")), QStringLiteral("12345  67"));
    EXPECT_EQ(SafetyNumber::format(QString()), QString());
}

} // namespace
} // namespace velkani
