/*
 * Converts a text to a tagged binary form and back. For each string Writer picks a tag from which
 * the string can be rebuilt: a JSON object becomes a map, base64 becomes raw bytes, and the rest
 * stays text; strings inside maps and lists go through the same choice. Reader reads one value by
 * its tag and restores the strings. pack runs its own output through unpack and falls back to
 * plain text if the result differs or something throws. Both directions count depth against the
 * same bound.
 */
#include "app/crypto/session/wire_pack.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/strict_utf8.h"
#include "app/crypto/session/session_error.h"
#include "app/crypto/session/session_limits.h"
#include "app/util/json.h"
#include "app/util/json_depth.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velkani {
namespace {

// The first byte of a packing. unpack refuses any other value, so a layout that existing readers
// cannot follow needs a new number.
constexpr std::uint8_t kVersion = 1;

// Each number is the first byte of a packed value, so changing one makes existing packings
// unreadable. kJsonText and kBase64JsonText are followed by a whole map, including its own kMap
// byte.
enum Tag : std::uint8_t {
    kText = 1,
    kBase64Bytes = 2,
    kJsonText = 3,
    kBase64JsonText = 4,
    kMap = 16,
    kList = 17,
    kNull = 32,
    kTrue = 33,
    kFalse = 34,
    kInteger = 35,
    kFloat = 36,
};

ByteView viewOf(std::string_view s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// The object of a text that is exactly the compact encoding of a JSON object.
std::optional<Json> exactJsonMap(const std::string& text, int depthLeft)
{
    // The nesting test comes before the parse, so text deeper than the remaining levels is not
    // parsed at all.
    if (text.size() < 2 || text.front() != '{' || !jsonNestingWithin(text, depthLeft))
        return std::nullopt;
    Json parsed = parseJson(text);
    if (!parsed.is_object())
        return std::nullopt;
    try {
        // The reader can only rebuild what dump() writes. An object text with a space after a
        // colon, or with a repeated key, dumps differently and is therefore not taken as a map.
        if (parsed.dump() != text)
            return std::nullopt;
    } catch (const Json::exception&) {
        // dump() throws on strings that are not valid UTF-8.
        return std::nullopt;
    }
    return parsed;
}

// A cheap filter on length and alphabet before decoding. The floor of 8 characters keeps a short
// word such as "true" as text, although it would decode as base64.
bool looksLikeBase64(const std::string& text)
{
    if (text.size() < 8 || text.size() % 4 != 0)
        return false;
    std::size_t end = text.size();
    int fill = 0;
    // At most two padding signs are removed; a third is left for the alphabet test, which refuses
    // it, as in "AAAAA===".
    while (end > 0 && text[end - 1] == '=' && fill < 2) {
        --end;
        ++fill;
    }
    if (end == 0)
        return false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        const bool ok
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

// The bytes of a canonical standard base64 text: re-encoding gives it back.
std::optional<std::string> canonicalBase64Bytes(const std::string& text)
{
    if (!looksLikeBase64(text))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(text), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // Spare bits before the padding can be lost in decoding: "AAAAAB==" stands for four zero
    // bytes, which encode as "AAAAAA==", so it does not count as canonical.
    if (decoded.decoded.toBase64(QByteArray::Base64Encoding).toStdString() != text)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::string base64Of(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toBase64(QByteArray::Base64Encoding)
        .toStdString();
}

// Appends to a string it does not own and that must outlive it. The depth passed along counts the
// maps and lists already open around a value.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) { }

    void byte(std::uint8_t b) { m_out.push_back(static_cast<char>(b)); }

    // Seven bits to a byte, lowest group first, with the top bit set on every byte but the last:
    // 300 becomes AC 02.
    void varint(std::uint64_t v)
    {
        while (v >= 0x80) {
            byte(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }

    void bytes(std::string_view b)
    {
        varint(b.size());
        m_out.append(b);
    }

    void str(const std::string& text, int depth)
    {
        // A string at depth 3 may hold 61 more levels. Text nested deeper is not an error here; it
        // falls through to a plainer tag.
        if (auto map = exactJsonMap(text, kWirePackMaxDepth - depth)) {
            byte(kJsonText);
            mapOut(*map, depth + 1);
            return;
        }
        if (auto raw = canonicalBase64Bytes(text)) {
            if (!raw->empty() && raw->front() == '{' && isStrictUtf8(viewOf(*raw))) {
                // The reader rebuilds this form by dumping the map and encoding it again, so
                // exactly that must give the input text.
                if (auto map = exactJsonMap(*raw, kWirePackMaxDepth - depth); map && base64Of(map->dump()) == text) {
                    byte(kBase64JsonText);
                    mapOut(*map, depth + 1);
                    return;
                }
            }
            byte(kBase64Bytes);
            bytes(*raw);
            return;
        }
        byte(kText);
        bytes(text);
    }

    void val(const Json& v, int depth)
    {
        switch (v.type()) {
        case Json::value_t::null:
            byte(kNull);
            return;
        case Json::value_t::boolean:
            byte(v.get<bool>() ? kTrue : kFalse);
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            const auto number = jsonInteger(v);
            if (!number)
                throw WirePackError("wire pack: negative length");
            integer(*number);
            return;
        }
        case Json::value_t::number_float: {
            byte(kFloat);
            // The bit pattern goes out highest byte first, so the value comes back exactly,
            // negative zero included.
            const auto bits = std::bit_cast<std::uint64_t>(v.get<double>());
            for (int shift = 56; shift >= 0; shift -= 8)
                byte(static_cast<std::uint8_t>(bits >> shift));
            return;
        }
        case Json::value_t::string:
            str(v.get_ref<const std::string&>(), depth);
            return;
        case Json::value_t::object:
            mapOut(v, depth + 1);
            return;
        case Json::value_t::array:
            if (depth + 1 > kWirePackMaxDepth)
                throw WirePackError("wire pack: too deep");
            byte(kList);
            varint(v.size());
            for (const auto& element : v)
                val(element, depth + 1);
            return;
        default:
            throw WirePackError("wire pack: unsupported value");
        }
    }

    void mapOut(const Json& map, int depth)
    {
        if (depth > kWirePackMaxDepth)
            throw WirePackError("wire pack: too deep");
        byte(kMap);
        varint(map.size());
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys carry no tag and are stored as they are, even when they look like base64 or
            // JSON.
            bytes(it.key());
            // The map has already been counted in depth, so its values get the same number.
            val(it.value(), depth);
        }
    }

private:
    void integer(std::int64_t n)
    {
        // The zigzag form must fit in 63 bits, the most the reader takes.
        constexpr std::int64_t kLimit = std::int64_t(1) << 62;
        // Throwing here makes pack fall back to the plain form.
        if (n >= kLimit || n < -kLimit)
            throw WirePackError("wire pack: negative length");
        byte(kInteger);
        // Folds the sign into the lowest bit, so small negative numbers stay short: 3 becomes 6
        // and -3 becomes 5.
        varint(n >= 0 ? static_cast<std::uint64_t>(n) * 2 : static_cast<std::uint64_t>(-(n + 1)) * 2 + 1);
    }

    std::string& m_out;
};

// Reads from memory it does not own. byte() and length() test against the end before anything
// advances, so m_pos never passes m_size.
class Reader {
public:
    Reader(const char* data, std::size_t size) : m_data(reinterpret_cast<const std::uint8_t*>(data)), m_size(size) { }

    bool atEnd() const noexcept { return m_pos == m_size; }

    Json value(int depth)
    {
        const std::uint8_t tag = byte();
        switch (tag) {
        case kText:
            return text();
        case kBase64Bytes:
            return base64Of(raw(length()));
        case kJsonText:
            return objectText(depth);
        case kBase64JsonText:
            return base64Of(objectText(depth));
        case kMap:
            return map(depth + 1);
        case kList: {
            enter(depth + 1);
            const std::uint64_t count = counted();
            Json list = Json::array();
            for (std::uint64_t i = 0; i < count; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case kNull:
            return nullptr;
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInteger: {
            const std::uint64_t z = varint();
            // Undoes the sign folding: 6 gives 3 ^ 0 = 3, and 5 gives 2 ^ -1 = -3.
            return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
        }
        case kFloat: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | byte();
            return std::bit_cast<double>(bits);
        }
        default:
            throw WirePackError("wire pack: tag ", tag);
        }
    }

private:
    static void enter(int depth)
    {
        if (depth > kWirePackMaxDepth)
            throw WirePackError("wire pack: too deep");
    }

    std::uint8_t byte()
    {
        if (m_pos >= m_size)
            throw WirePackError("wire pack: truncated");
        return m_data[m_pos++];
    }

    std::uint64_t varint()
    {
        std::uint64_t v = 0;
        // Nine bytes at most, with shifts 0 to 56, give 63 bits. A ninth byte with its top bit
        // still set ends in the error below.
        for (int shift = 0; shift <= 56; shift += 7) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return v;
        }
        throw WirePackError("wire pack: varint");
    }

    std::size_t length()
    {
        const std::uint64_t n = varint();
        // Testing against the bytes left also guarantees that n fits the narrower type it is cast
        // to.
        if (n > m_size - m_pos)
            throw WirePackError("wire pack: truncated");
        return static_cast<std::size_t>(n);
    }

    // Every element takes at least one byte, so a count beyond the rest is
    // truncated input.
    std::uint64_t counted() { return length(); }

    // Does no check of its own, so n must come from length(). The view points into the input.
    std::string_view raw(std::size_t n)
    {
        std::string_view out(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return out;
    }

    std::string text()
    {
        const std::string_view bytes = raw(length());
        // Keys and strings may later pass through dump(), which throws its own exception type on
        // invalid UTF-8.
        if (!isStrictUtf8(viewOf(bytes)))
            throw WirePackError("wire pack: bad utf-8");
        return std::string(bytes);
    }

    Json map(int depth)
    {
        enter(depth);
        const std::uint64_t count = counted();
        Json out = Json::object();
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string key = text();
            // A key that occurs twice keeps its last value.
            out[key] = value(depth);
        }
        return out;
    }

    std::string objectText(int depth)
    {
        // map() starts at the count, so the tag is consumed here.
        if (byte() != kMap)
            throw WirePackError("wire pack: object expected");
        return map(depth + 1).dump();
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Skips all detection: "hi" becomes 01 01 02 68 69.
QByteArray plainForm(const std::string& utf8Text)
{
    std::string out;
    Writer w(out);
    w.byte(kVersion);
    w.byte(kText);
    w.bytes(utf8Text);
    return QByteArray::fromStdString(out);
}

} // namespace

QByteArray WirePack::pack(const QString& text)
{
    const std::string utf8Text = text.toStdString();
    try {
        std::string out;
        Writer w(out);
        w.byte(kVersion);
        w.str(utf8Text, 0);
        QByteArray packed = QByteArray::fromStdString(out);
        // Only a form that gives back exactly the input is sent; anything
        // the tagged form cannot hold goes in the plain form.
        if (unpack(packed) == text)
            return packed;
    } catch (const std::exception&) {
    }
    return plainForm(utf8Text);
}

QString WirePack::unpack(const QByteArray& bytes)
{
    if (bytes.isEmpty() || static_cast<std::uint8_t>(bytes[0]) != kVersion)
        throw WirePackError("wire pack: unknown version");
    Reader reader(bytes.constData() + 1, static_cast<std::size_t>(bytes.size() - 1));
    const Json value = reader.value(0);
    // A bare map or number reads without error, but pack's outermost value is a string in every
    // case.
    if (!value.is_string())
        throw WirePackError("wire pack: not a string");
    if (!reader.atEnd())
        throw WirePackError("wire pack: trailing bytes");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace velkani
