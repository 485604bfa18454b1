#pragma once

// How each kind of stored setting is written and read. A kind says what its
// read answers (`Value`, made by `decode` from the stored text or none) and
// what its save takes (`Arg`, turned by `encode` into the text to write, or
// none to delete the key). The store itself never parses more than this.

#include "app/data/setting_defaults.h"

#include <QString>

#include <optional>

namespace velkani::setting_kind {

using Raw = std::optional<QString>;

inline QString bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
inline bool isOne(const Raw& raw)
{
    return raw == QStringLiteral("1");
}

inline std::optional<qint64> parseInt(const Raw& raw)
{
    if (!raw)
        return std::nullopt;
    bool ok = false;
    const qint64 value = raw->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Text kept as given; absent reads as none.
struct Text {
    using Value = Raw;
    using Arg = QString;
    static Value decode(Raw raw) { return raw; }
    static Raw encode(Arg value) { return value; }
};

// Text; saving none deletes the key.
struct TextNullDeletes : Text {
    using Arg = Raw;
    static Raw encode(Arg value) { return value; }
};

// Text; saving the empty text deletes the key.
struct TextEmptyDeletes : Text {
    static Raw encode(Arg value) { return value.isEmpty() ? Raw() : Raw(value); }
};

// Text; saving none or the empty text deletes the key.
struct TextNullOrEmptyDeletes : Text {
    using Arg = Raw;
    static Raw encode(Arg value) { return value && !value->isEmpty() ? value : Raw(); }
};

// Text where the empty text reads as none.
struct TextEmptyIsNull : Text {
    static Value decode(Raw raw) { return raw && raw->isEmpty() ? Raw() : raw; }
};

// Text where saving none writes the empty text, and the empty text reads as none.
struct TextNullWritesEmpty : TextEmptyIsNull {
    using Arg = Raw;
    static Raw encode(Arg value) { return value.value_or(QString()); }
};

// Text where absent reads as the empty text.
struct TextOrEmpty : Text {
    using Value = QString;
    static Value decode(Raw raw) { return raw.value_or(QString()); }
};

// The notification policy: "all", "bg" or "off"; anything else reads "all".
struct NotifyPolicy : Text {
    using Value = QString;
    static Value decode(Raw raw)
    {
        if (raw == QStringLiteral("bg") || raw == QStringLiteral("off"))
            return *raw;
        return QStringLiteral("all");
    }
};

// A boolean with a default: see SettingDefaults::flag.
template <bool Default> struct Flag {
    using Value = bool;
    using Arg = bool;
    static Value decode(Raw raw) { return SettingDefaults::flag(raw, Default); }
    static Raw encode(Arg on) { return bit(on); }
};
using FlagTrue = Flag<true>;
using FlagFalse = Flag<false>;

// True only for the exact text "1"; absent is false.
struct Switch {
    using Value = bool;
    using Arg = bool;
    static Value decode(Raw raw) { return isOne(raw); }
    static Raw encode(Arg on) { return bit(on); }
};

// True writes "1", false deletes the key.
struct MarkOrDelete : Switch {
    static Raw encode(Arg on) { return on ? Raw(bit(true)) : Raw(); }
};

// None when absent, otherwise true only for "1".
struct TriState {
    using Value = std::optional<bool>;
    using Arg = bool;
    static Value decode(Raw raw) { return raw ? Value(isOne(raw)) : Value(); }
    static Raw encode(Arg on) { return bit(on); }
};

// An integer; absent or not a number reads 0.
struct Int0 {
    using Value = qint64;
    using Arg = qint64;
    static Value decode(Raw raw) { return parseInt(raw).value_or(0); }
    static Raw encode(Arg value) { return QString::number(value); }
};

// An integer; saving 0 deletes the key.
struct Int0ZeroDeletes : Int0 {
    static Raw encode(Arg value) { return value == 0 ? Raw() : Raw(QString::number(value)); }
};

// An integer; absent or not a number reads none.
struct IntOpt {
    using Value = std::optional<qint64>;
    using Arg = qint64;
    static Value decode(Raw raw) { return parseInt(raw); }
    static Raw encode(Arg value) { return QString::number(value); }
};

// An integer that may be none; saving none deletes the key.
struct IntOptNullDeletes : IntOpt {
    using Arg = std::optional<qint64>;
    static Raw encode(Arg value) { return value ? Raw(QString::number(*value)) : Raw(); }
};

} // namespace velkani::setting_kind
