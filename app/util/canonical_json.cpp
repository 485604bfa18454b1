/*
 * Serialises a JSON value into one fixed byte sequence. write walks the value recursively and
 * appends to a single buffer; keys and texts are first decoded by unitsOf into UTF-16 units, which
 * serve both for sorting and for writeText to encode back. Anything without a canonical form
 * throws from whichever helper meets it.
 */
#include "app/util/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace velkani {
namespace {

using Units = std::u16string;

bool isHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-16 code units of a generalised UTF-8 text.
Units unitsOf(std::string_view text)
{
    Units units;
    size_t i = 0;
    // Reads the low six bits of a continuation byte. The bounds check comes first, so a sequence
    // cut off by the end of the text throws instead of reading past it.
    const auto next = [&](size_t at) -> unsigned {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            throw CanonicalJsonError();
        return static_cast<unsigned char>(text[at]) & 0x3F;
    };
    while (i < text.size()) {
        const unsigned lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        size_t length = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            // Leads C0 and C1 fall through to the throw, since they could only spell values below
            // 0x80 in two bytes.
            cp = ((lead & 0x1F) << 6) | next(i + 1);
            length = 2;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            // Surrogates are let through on purpose: ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800,
            // kept as a lone unit. Only overlong forms, below 0x800, are refused.
            cp = ((lead & 0x0F) << 12) | (next(i + 1) << 6) | next(i + 2);
            length = 3;
            if (cp < 0x800)
                throw CanonicalJsonError();
        } else if (lead >= 0xF0 && lead < 0xF5) {
            cp = ((lead & 0x07) << 18) | (next(i + 1) << 12) | (next(i + 2) << 6) | next(i + 3);
            length = 4;
            // Refuses overlong four-byte forms and values past the last Unicode code point, which
            // a lead of F4 can still reach.
            if (cp < 0x10000 || cp > 0x10FFFF)
                throw CanonicalJsonError();
        } else {
            throw CanonicalJsonError();
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: for U+1F600 the offset is 0xF600, whose top bits 0x3D
            // give D83D and low ten bits 0x200 give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return units;
}

void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (cp >> 18)));
        out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendEscape(QByteArray& out, char16_t unit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(kHex[(unit >> shift) & 0xF]);
}

void writeText(QByteArray& out, const Units& units)
{
    out.append('"');
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        switch (unit) {
        case u'"':
            out.append("\\\"");
            continue;
        case u'\\':
            out.append("\\\\");
            continue;
        case u'\b':
            out.append("\\b");
            continue;
        case u'\t':
            out.append("\\t");
            continue;
        case u'\n':
            out.append("\\n");
            continue;
        case u'\f':
            out.append("\\f");
            continue;
        case u'\r':
            out.append("\\r");
            continue;
        default:
            break;
        }
        // The short escapes have already been handled by the switch, so only the remaining control
        // characters get here.
        if (unit < 0x20) {
            appendEscape(out, unit);
        } else if (isHigh(unit) && i + 1 < units.size() && isLow(units[i + 1])) {
            // Rejoins a pair into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra increment skips the low half, which would otherwise be escaped as
            // a lone surrogate.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            appendEscape(out, unit);
        } else {
            appendUtf8(out, unit);
        }
    }
    out.append('"');
}

void writeReal(QByteArray& out, double value)
{
    if (!std::isfinite(value))
        throw CanonicalJsonError();
    char buffer[32];
    // Without a precision argument to_chars gives the shortest text that reads back to the same
    // double, and it ignores the locale. The longest such text for a double fits in 32 bytes.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        throw CanonicalJsonError();
    const std::string_view text(buffer, end - buffer);
    out.append(text.data(), static_cast<qsizetype>(text.size()));
    // Keeps a real distinct from an integer: 3.0 comes out as "3" and becomes "3.0", while "1e+20"
    // already shows it is a real and stays.
    if (text.find_first_of(".e") == std::string_view::npos)
        out.append(".0");
}

// Recurses once per nesting level and sets no limit itself, so the depth of the value bounds the
// stack use.
void write(QByteArray& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::pair<Units, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(unitsOf(it.key()), &it.value());
        // Unit order differs from code point order: U+1F600 starts with D83D and so sorts before
        // U+FF5E. Sorting the UTF-8 keys directly would give other bytes.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.append('{');
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeText(out, members[i].first);
            out.append(':');
            write(out, *members[i].second);
        }
        out.append('}');
        return;
    }
    case Json::value_t::array:
        out.append('[');
        for (size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out.append(',');
            write(out, value[i]);
        }
        out.append(']');
        return;
    case Json::value_t::string:
        writeText(out, unitsOf(value.get_ref<const std::string&>()));
        return;
    case Json::value_t::number_integer:
        out.append(QByteArray::number(value.get<qint64>()));
        return;
    // Kept apart from the signed case so that values above 2^63 - 1 don't turn negative.
    case Json::value_t::number_unsigned:
        out.append(QByteArray::number(value.get<quint64>()));
        return;
    case Json::value_t::number_float:
        writeReal(out, value.get<double>());
        return;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::null:
        out.append("null");
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw CanonicalJsonError();
}

} // namespace

QByteArray canonicalJson(const Json& value)
{
    QByteArray out;
    // If write throws, the partly filled buffer is dropped with this frame, so callers never see a
    // truncated text.
    write(out, value);
    return out;
}

} // namespace velkani
