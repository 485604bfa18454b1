/*
 * Pins the codec's wire format byte by byte, then checks that decoding restores the same values.
 * The tests go from single values through size prefixes and nesting to the method call and result
 * layouts built on them. The last one feeds broken input, which has to end in CodecError. Expected
 * bytes are written by hand in hex, so an error made alike in encoder and decoder still shows.
 */
#include "channels/standard_codec.h"

#include <gtest/gtest.h>

using namespace velkani::channels;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

struct ValueRow {
    const char* name;
    EncodableValue value;
    QByteArray bytes;
};

QString repeated(int n)
{
    return QString(n, QLatin1Char('x'));
}

} // namespace

TEST(StandardCodec, values_encode_to_the_standard_bytes_and_decode_back)
{
    // Numbers are little-endian and wide ones are aligned from the start of the message. For 1.5
    // the type byte sits at offset 0, seven zero bytes pad to offset 8, and the eight value bytes
    // follow. An int32 list has type and count at offsets 0 and 1, so two bytes of padding reach
    // offset 4. String sizes count UTF-8 bytes: "hé" has size 3.
    const std::vector<ValueRow> rows = {
        { "null", EncodableValue(), hex("00") },
        { "true", true, hex("01") },
        { "false", false, hex("02") },
        { "int32", 1, hex("0301000000") },
        { "negative int32", -2, hex("03feffffff") },
        { "int64", std::int64_t(1) << 40, hex("040000000000010000") },
        { "float64 aligned to 8", 1.5, hex("0600000000000000000000000000f83f") },
        { "string", QStringLiteral("hé"), hex("070368c3a9") },
        { "empty string", QString(), hex("0700") },
        { "bytes", QByteArray("\x01\x02", 2), hex("08020102") },
        { "int32 list", std::vector<std::int32_t> { 1, -1 }, hex("0902000001000000ffffffff") },
        { "int64 list", std::vector<std::int64_t> { 7 }, hex("0a010000000000000700000000000000") },
        { "float64 list", std::vector<double> { 1.0 }, hex("0b01000000000000000000000000f03f") },
        { "float32 list", std::vector<float> { 1.0f }, hex("0e0100000000803f") },
        { "list", EncodableList { 1, QStringLiteral("a") },
            hex("0c02"
                "0301000000"
                "070161") },
        { "map {a: 1}", EncodableMap { { QStringLiteral("a"), 1 } },
            hex("0d0107016103"
                "01000000") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeValue(row.value).toHex(), row.bytes.toHex());
        EXPECT_EQ(decodeValue(row.bytes), row.value);
    }
}

TEST(StandardCodec, sizes_switch_to_two_and_four_byte_forms)
{
    // A size up to 253 fits in one byte. The bytes fe and ff announce a two-byte or four-byte
    // size, so 254 can't stand for itself and becomes fe fe00.
    const struct {
        int length;
        QByteArray prefix;
    } rows[] = {
        { 253, hex("07fd") },
        { 254, hex("07fefe00") },
        { 0xFFFF, hex("07feffff") },
        { 0x10000, hex("07ff00000100") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const QByteArray bytes = encodeValue(repeated(row.length));
        EXPECT_EQ(bytes.left(row.prefix.size()).toHex(), row.prefix.toHex());
        // Each 'x' is one byte in UTF-8, so a length of 254 gives 4 + 254 = 258 bytes.
        EXPECT_EQ(bytes.size(), row.prefix.size() + row.length);
        EXPECT_EQ(decodeValue(bytes).toString().size(), row.length);
    }
}

TEST(StandardCodec, nested_maps_keep_insertion_order_through_a_round_trip)
{
    // The keys are deliberately out of order: a map that sorted them would put "a" in front
    // instead of "z".
    const EncodableValue value = EncodableMap {
        { QStringLiteral("z"), EncodableMap { { QStringLiteral("inner"), EncodableList { true, nullptr, 2.25 } } } },
        { QStringLiteral("a"), QByteArray("\0\xff", 2) },
        { QStringLiteral("m"), std::vector<float> { 0.5f, -2.0f } },
    };
    const EncodableValue decoded = decodeValue(encodeValue(value));
    EXPECT_EQ(decoded, value);
    EXPECT_EQ(decoded.map()->entries().front().first, QStringLiteral("z"));
}

TEST(StandardCodec, method_calls_and_envelopes_have_the_standard_layout)
{
    const QByteArray call = encodeMethodCall({ QStringLiteral("enable"), EncodableMap { { QStringLiteral("a"), 1 } } });
    // Name and arguments follow each other with no wrapper: string "enable", then a map of one
    // pair.
    EXPECT_EQ(call.toHex(), hex("0706656e61626c650d010701610301000000").toHex());
    const MethodCall back = decodeMethodCall(call);
    EXPECT_EQ(back.method, QStringLiteral("enable"));

    // The first byte tells success (00) from error (01). An error then carries code, message and
    // details, here a null.
    EXPECT_EQ(encodeResult(MethodResult::success(true)).toHex(), hex("0001").toHex());
    EXPECT_EQ(encodeResult(MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("m"))).toHex(),
        hex("01"
            "0708"
            "6261645f61726773"
            "07016d"
            "00")
            .toHex());
    // Not implemented has no envelope byte at all; the empty reply is the signal, and decodes back
    // to that kind below.
    EXPECT_TRUE(encodeResult(MethodResult::notImplemented()).isEmpty());

    const MethodResult error = decodeResult(encodeResult(
        MethodResult::error(QStringLiteral("open_fail"), QString(), EncodableMap { { QStringLiteral("n"), 3 } })));
    EXPECT_EQ(error.kind, MethodResult::Kind::Error);
    EXPECT_EQ(error.errorCode, QStringLiteral("open_fail"));
    EXPECT_TRUE(error.errorMessage.isEmpty());
    EXPECT_EQ(error.details.map()->find(u"n")->toInt(), 3);
    EXPECT_EQ(decodeResult({}).kind, MethodResult::Kind::NotImplemented);
}

TEST(StandardCodec, malformed_bytes_are_refused_not_read_past_the_end)
{
    // In the list row, ff announces a four-byte count of 0x10000000 items with no bytes behind it,
    // so the count can't be believed before the data is there. In the trailing byte row, the first
    // 00 is a whole null and the second is left over.
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        { "unknown type", hex("05") },
        { "truncated int", hex("030100") },
        { "string longer than message", hex("0705616263") },
        { "list count beyond message", hex("0cff00000010") },
        { "map with int key", hex("0d01030100000001") },
        { "trailing byte", hex("0000") },
        { "truncated float alignment", hex("060000") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(decodeValue(row.bytes), CodecError);
    }
    // The call starts with an int32 where the method name must be a string.
    EXPECT_THROW(decodeMethodCall(hex("0301000000"
                                      "00")),
        CodecError);
    EXPECT_THROW(decodeResult(hex("02")), CodecError);
    // One hundred one-item lists around a null are well formed, so it takes a limit on nesting
    // depth to refuse them.
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep.append(hex("0c01"));
    deep.append(hex("00"));
    EXPECT_THROW(decodeValue(deep), CodecError);
}
