// The compact packing: exact bytes of the tagged forms, the unpack failure
// texts, and lossless round trips over the payloads the app really packs.

#include "app/crypto/session/session_error.h"
#include "app/crypto/session/wire_pack.h"
#include "tests/crypto/session/session_test_util.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::failureOf;

// fromHex() skips characters that are not hex digits, so a typing slip in a row changes the bytes
// without any error here.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

TEST(WirePack, texts_pack_to_their_exact_tagged_bytes)
{
    struct Row {
        const char* name;
        QString text;
        const char* packed;
    };
    // The compact forms are allowed only where the text can be rebuilt exactly. A JSON text with a
    // blank after the colon would come back without it, and base64 with stray low bits would be
    // re-encoded differently, so both rows expect the plain form.
    const Row rows[] = {
        { "plain text", QStringLiteral("abc"), "010103616263" },
        { "empty text", QString(), "010100" },
        { "empty object", QStringLiteral("{}"), "01031000" },
        { "positive integer", QStringLiteral("{\"a\":1}"), "0103100101612302" },
        { "negative integer", QStringLiteral("{\"a\":-1}"), "0103100101612301" },
        { "blank after colon is not exact", QStringLiteral("{\"a\": 1}"), "0101087b2261223a20317d" },
        { "eight base64 characters", QStringLiteral("AAAAAAAA"),
            "0102"
            "06"
            "000000000000" },
        { "seven base64 characters", QStringLiteral("AAAAAAA"),
            "010107414141414141"
            "41" },
        { "non-canonical base64 stays text", QStringLiteral("AAAAAAB="), "010108414141414141423d" },
        { "null, booleans, float, list", QStringLiteral("{\"n\":null,\"t\":true,\"f\":false,\"x\":1.5,\"l\":[]}"),
            "010310"
            "05"
            "016e20"
            "017421"
            "016622"
            "0178243ff8000000000000"
            "016c1100" },
        { "nested exact JSON text", QStringLiteral("{\"r\":\"{\\\"a\\\":1}\"}"),
            "0103100101720310010161"
            "2302" },
        { "base64 of an exact JSON object", QStringLiteral("eyJhIjoxfQ=="),
            "01041001016123"
            "02" },
        { "multi-byte UTF-8", QStringLiteral("\u00e9"), "010102c3a9" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WirePack::pack(row.text).toHex(), hex(row.packed).toHex());
        // Unpacks the table's bytes and not the output of pack(), so that a matching mistake in
        // both directions cannot hide.
        EXPECT_EQ(WirePack::unpack(hex(row.packed)), row.text);
    }
}

TEST(WirePack, malformed_packings_fail_with_their_texts)
{
    // The failure texts are compared in full, so rewording one in the reader means changing its
    // row. Empty input reports an unknown version, while a lone version byte is already past that
    // check and reports truncation.
    struct Row {
        const char* packed;
        const char* failure;
    };
    const Row rows[] = {
        { "", "wire pack: unknown version" },
        { "020100", "wire pack: unknown version" },
        { "0120", "wire pack: not a string" },
        { "0101036162", "wire pack: truncated" },
        { "0101016161", "wire pack: trailing bytes" },
        { "0105", "wire pack: tag 5" },
        { "01", "wire pack: truncated" },
        { "0103"
          "11"
          "00",
            "wire pack: object expected" },
        { "0104", "wire pack: truncated" },
        { "0101"
          "ffffffffffffffffff01",
            "wire pack: varint" },
        { "0101"
          "ffffffffffffffff7f",
            "wire pack: truncated" },
        { "0102"
          "0a"
          "0000",
            "wire pack: truncated" },
        { "0103"
          "10"
          "05"
          "0161"
          "20",
            "wire pack: truncated" },
        { "0101"
          "01"
          "ff",
            "wire pack: bad utf-8" },
        { "0101"
          "03"
          "eda080",
            "wire pack: bad utf-8" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.packed);
        // failureOf() gives an empty string when nothing is thrown, so a malformed packing that is
        // accepted fails here as well.
        EXPECT_EQ(failureOf([&] { WirePack::unpack(hex(row.packed)); }), row.failure);
    }
}

TEST(WirePack, deep_nesting_is_refused_by_the_reader_and_packed_plain)
{
    // A short input of nested map tags must not exhaust the stack.
    QByteArray deep = hex("0103");
    // Each round opens one more map whose value is the next map, and the innermost value is
    // missing. The reader has to stop at its depth limit, since reading on to the end would report
    // truncation instead.
    for (int i = 0; i < 100000; ++i)
        deep += hex("100101"
                    "61");
    EXPECT_EQ(failureOf([&] { WirePack::unpack(deep); }), "wire pack: too deep");

    // 64 levels of objects are the most the tagged form holds (tag 3, JSON
    // text); a 65th sends the text in the plain form (tag 1).
    const std::pair<int, int> rows[] = { { 64, 3 }, { 65, 1 } };
    for (const auto& [levels, tag] : rows) {
        SCOPED_TRACE(levels);
        // Builds nested objects around the number 1: two levels give {"a":{"a":1}}.
        const QString text
            = QStringLiteral("{\"a\":").repeated(levels) + QStringLiteral("1") + QString(levels, QLatin1Char('}'));
        const QByteArray packed = WirePack::pack(text);
        // Byte 0 holds the version and byte 1 the tag of the outermost form.
        EXPECT_EQ(static_cast<std::uint8_t>(packed[1]), tag);
        EXPECT_EQ(WirePack::unpack(packed), text);
    }
}

// Zigzag doubles the magnitude: 2^62 becomes 2^63, which needs the 64th bit, while 2^62-1 becomes
// 2^63-2 and -2^62 becomes 2^63-1, which both fit in 63 bits. The 1e5 row falls back for another
// reason: the JSON library writes that number in another form, so the text would not be exact.
TEST(WirePack, values_the_tagged_form_cannot_hold_fall_back_without_throwing)
{
    const QString texts[] = {
        QStringLiteral("{\"a\":4611686018427387904}"), // 2^62: zigzag needs 64 bits
        QStringLiteral("{\"a\":-4611686018427387905}"),
        QStringLiteral("{\"a\":18446744073709551615}"),
        QStringLiteral("{\"a\":1e5}"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QByteArray packed;
        // The assignment sits inside the macro so that the packed bytes can still be checked after
        // it.
        EXPECT_NO_THROW(packed = WirePack::pack(text));
        EXPECT_EQ(packed.left(2).toHex(), "0101");
        EXPECT_EQ(WirePack::unpack(packed), text);
    }
    // The edges of the integer range still take the tagged form.
    for (const QString& text :
        { QStringLiteral("{\"a\":4611686018427387903}"), QStringLiteral("{\"a\":-4611686018427387904}") }) {
        const QByteArray packed = WirePack::pack(text);
        EXPECT_EQ(static_cast<std::uint8_t>(packed[1]), 3);
        EXPECT_EQ(WirePack::unpack(packed), text);
    }
}

// Base64 spends four characters on three bytes, so the bound of three quarters is the size of the
// decoded JSON. Packing must get below even that, which it can because the base64 fields inside
// the message are stored as bytes too.
TEST(WirePack, real_payloads_round_trip_and_shrink)
{
    Json message = { { "t", "msg" }, { "sdev", "AbCdEfGhIjKl" },
        { "msg",
            { { "h", { { "dh", test::b64(QByteArray(32, 'x')).toStdString() }, { "pn", 0 }, { "n", 17 } } },
                { "n", test::b64(QByteArray(12, 'n')).toStdString() },
                { "ct", test::b64(QByteArray(300, 'c')).toStdString() },
                { "mac", test::b64(QByteArray(16, 'm')).toStdString() } } } };
    const QString envelope = test::envelopeText(message);
    const Json payload = { { "text", "h\u00e9llo \"w\"\n" }, { "at", 1767225600123LL }, { "ratio", 0.25 },
        { "tags", { "a", 1, nullptr, true } }, { "v", 1 },
        { "fr",
            { { "k", test::b64(QByteArray(32, 'k')).toStdString() },
                { "t", test::b64(QByteArray(32, 't')).toStdString() } } } };
    // Nests the whole envelope as a string field, so base64 of JSON sits inside another JSON text.
    const QString preview = QString::fromStdString(
        Json { { "v", 2 }, { "r", envelope.toStdString() }, { "pv", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" } }
            .dump());
    // The object with a repeated key needs the plain form: a parser keeps one of the two values,
    // so writing it out again would lose text.
    const QString texts[] = { envelope, QString::fromStdString(payload.dump()), preview,
        QString::fromStdString(message.dump()), QStringLiteral("not json {"), QStringLiteral("{\"dup\":1,\"dup\":2}"),
        QStringLiteral("\U0001F600 emoji") };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(WirePack::unpack(WirePack::pack(text)), text);
    }
    // The base64 envelope of a JSON object packs as its binary map.
    EXPECT_LT(WirePack::pack(envelope).size(), envelope.size() * 3 / 4);
    // Tag 4 is the form for base64 text whose content is an exact JSON object.
    EXPECT_EQ(static_cast<std::uint8_t>(WirePack::pack(envelope)[1]), 4);
}

} // namespace
} // namespace velkani
