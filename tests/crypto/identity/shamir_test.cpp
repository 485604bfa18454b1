// Secret shares: any t of n combine, the fixed error texts, and the share
// texts a holder could tamper with.

#include "app/crypto/identity/shamir.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Tests splitting a secret into n numbered pieces, t of which rebuild it, and the text and JSON
// forms that carry one piece. Shamir::split puts the index in front of a piece's bytes and combine
// depends on it; RecoveryShare states the index a second time as a field, and decoding compares
// the two. Too few pieces raise no error but produce other bytes. expectError demands one error
// type with its exact text, and an exception of another type escapes it and fails the test.
template <typename Error, typename Fn> void expectError(Fn fn, const char* text)
{
    try {
        fn();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST(Shamir, any_t_of_n_pieces_combine_and_fewer_do_not)
{
    const QByteArray secret = randomBytes(16);
    const auto pieces = Shamir::split(bytesOf(secret), 5, 3);
    ASSERT_EQ(pieces.size(), 5u);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // One index byte and 16 bytes of share.
        EXPECT_EQ(pieces[k].size(), 17);
        // Indices start at 1 because the secret is the value at 0. The cast matters where char is
        // signed: index 255 would otherwise read as -1.
        EXPECT_EQ(std::uint8_t(pieces[k][0]), k + 1);
    }
    // With a < b < c the loops visit all ten sets of three out of five. The pieces are passed in
    // the order c, a, b, so the result cannot depend on their order.
    for (std::size_t a = 0; a < 5; ++a)
        for (std::size_t b = a + 1; b < 5; ++b)
            for (std::size_t c = b + 1; c < 5; ++c)
                EXPECT_EQ(Shamir::combine({ pieces[c], pieces[a], pieces[b] }), secret) << a << b << c;
    // A piece does not record t, so combine cannot see that one is missing; it interpolates
    // through the two points and returns wrong bytes.
    EXPECT_NE(Shamir::combine({ pieces[0], pieces[1] }), secret);

    const auto pair = Shamir::split(bytesOf(secret), 3, 2);
    EXPECT_EQ(Shamir::combine({ pair[2], pair[0] }), secret);
    EXPECT_NE(Shamir::combine({ pair[1] }), secret);

    // 255 is the largest index that fits one byte, and with t = n no piece can be spared. A secret
    // of two bytes keeps the work small.
    const auto widest = Shamir::split(bytesOf(secret.left(2)), 255, 255);
    EXPECT_EQ(std::uint8_t(widest.back()[0]), 255);
    EXPECT_EQ(Shamir::combine(widest), secret.left(2));
}

TEST(Shamir, bad_parameters_and_piece_sets_fail_with_fixed_texts)
{
    const QByteArray secret(16, 's');
    // The pairs hold n first, then t. They break the rule in different places: t below 2, t above
    // n, n above 255, and both zero.
    for (auto nt : { std::pair { 3, 1 }, { 2, 3 }, { 256, 2 }, { 0, 0 } })
        expectError<CryptoArgumentError>(
            [&] { Shamir::split(bytesOf(secret), nt.first, nt.second); }, "need 2 <= t <= n <= 255");
    expectError<CryptoArgumentError>([] { Shamir::combine({}); }, "no shares");
    const auto pieces = Shamir::split(bytesOf(secret), 3, 2);
    // Interpolation divides by the differences between indices, and two equal indices would make
    // one of them zero.
    expectError<CryptoArgumentError>([&] { Shamir::combine({ pieces[0], pieces[0] }); }, "duplicate share");
    // Pieces of 17 and 10 bytes cannot be combined byte by byte, which is a range error and not an
    // argument error.
    EXPECT_THROW(Shamir::combine({ pieces[0], pieces[1].left(10) }), CryptoRangeError);
}

TEST(RecoveryShareText, encode_decode_and_json_round_trip)
{
    const auto pieces = Shamir::split(bytesOf(randomBytes(16)), 5, 3);
    // The fields are fingerprint text, t, n, index and data. pieces[3] carries index 4 in its
    // first byte, so the fourth value has to be 4 or decoding would refuse the share.
    const RecoveryShare share { QStringLiteral("Ab_9-xZ"), 3, 5, 4, pieces[3] };
    const QString text = share.encode();
    EXPECT_TRUE(text.startsWith(QStringLiteral("VLKS1.Ab_9-xZ.3.5.4.")));
    EXPECT_TRUE(text.endsWith(QLatin1Char('='))); // 17 bytes keep their padding
    // The text is decoded with a space on either side, so surrounding blanks must be ignored.
    for (const auto& back : { RecoveryShare::decode(QStringLiteral(" ") + text + QStringLiteral(" ")),
             RecoveryShare::fromJson(share.toJson()) }) {
        ASSERT_TRUE(back);
        EXPECT_EQ(back->fp, share.fp);
        EXPECT_EQ(back->t, 3);
        EXPECT_EQ(back->n, 5);
        EXPECT_EQ(back->i, 4);
        EXPECT_EQ(back->d, share.d);
    }
}

TEST(RecoveryShareText, malformed_or_steering_shares_decode_to_none)
{
    // The fill byte 7 is also the data's index byte, which is why the accepted heads below end in
    // ".7.".
    QByteArray d(17, '\x07');
    const auto text = [](const QString& head, const QByteArray& data) {
        return QStringLiteral("VLKS1.") + head + base64Url(bytesOf(data), Padding::Keep);
    };
    QByteArray zeroIndex = d;
    zeroIndex[0] = 0;
    QByteArray highIndex = d;
    highIndex[0] = char(9);
    QByteArray twentyOne(21, '\x07');
    // These two texts must decode, with 16 and with 20 bytes after the index, so that a refusal
    // further down comes from the altered part and not from the common frame.
    ASSERT_TRUE(RecoveryShare::decode(text(QStringLiteral("fp.3.9.7."), d)));
    ASSERT_TRUE(RecoveryShare::decode(text(QStringLiteral("fp.3.9.7."), twentyOne)));
    // Rows that test the index range carry the same index in head and data. Head 9 with first byte
    // 9, for example, passes the comparison of the two and can fail only because 9 exceeds n = 5.
    const QString bad[] = {
        text(QStringLiteral("fp.3.9.6."), d), // index differs from the data's first byte
        text(QStringLiteral("fp.1.9.7."), d), // t = 1
        text(QStringLiteral("fp.5.4.7."), d), // n < t
        text(QStringLiteral("fp.3.5.9."), highIndex), // index above n
        text(QStringLiteral("fp.3.5.0."), zeroIndex), // index 0 would hand over y(0)
        text(QStringLiteral("fp.3.300.7."), d), // n above 255
        text(QStringLiteral("fp.3.9.7."), d.left(10)), // not a whole entropy
        text(QStringLiteral("fp.3.9."), d), // four parts
        text(QStringLiteral("fp.3.9.7.x."), d), // six parts
        text(QStringLiteral("fp.x.9.7."), d), // t not a number
        text(QStringLiteral("fp.-3.9.7."), d), // signed number
        QStringLiteral("VLKS1.fp.3.9.7.***"), // data not base64url
        QStringLiteral("VLKQ1.fp.3.9.7.") + base64Url(bytesOf(d), Padding::Keep),
    };
    for (const auto& t : bad)
        EXPECT_FALSE(RecoveryShare::decode(t)) << t.toStdString();

    // Wrong JSON gives none and does not throw: an index sent as text, missing data, data that
    // does not decode, and an array in place of an object.
    EXPECT_FALSE(RecoveryShare::fromJson(
        Json { { "fp", "x" }, { "t", 3 }, { "n", 9 }, { "i", "7" }, { "d", base64Url(bytesOf(d), Padding::Keep) } }));
    EXPECT_FALSE(RecoveryShare::fromJson(Json { { "fp", "x" }, { "t", 3 }, { "n", 9 }, { "i", 7 } }));
    EXPECT_FALSE(RecoveryShare::fromJson(Json { { "fp", "x" }, { "t", 3 }, { "n", 9 }, { "i", 7 }, { "d", "***" } }));
    EXPECT_FALSE(RecoveryShare::fromJson(Json::array()));
}

} // namespace
} // namespace velkani
