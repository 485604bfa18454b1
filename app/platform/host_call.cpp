/*
 * Turns one channel call into either a value or an exception, and reads loosely typed values as
 * text or numbers. callHost awaits the host's answer, lets throwIfFailed judge it and hands on the
 * value only when that returns. textOf and numberOf keep no state and never call the host, so they
 * suit values from any channel message.
 */
#include "app/platform/host_call.h"

#include "app/platform/platform_errors.h"

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableValue;
using channels::MethodResult;

void throwIfFailed(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::Success:
        return;
    case MethodResult::Kind::NotImplemented:
        throw MissingHandlerError();
    case MethodResult::Kind::Error:
        throw ChannelCallError(result.errorCode);
    }
}

QCoro::Task<EncodableValue> callHost(channels::MethodChannel& channel, QString method, EncodableValue arguments)
{
    MethodResult result = co_await channel.call(std::move(method), std::move(arguments));
    // Must run before the value is used: a failed answer leaves here as an exception, so callers
    // never see its value.
    throwIfFailed(result);
    co_return std::move(result.value);
}

namespace {

template <typename T> QString joinNumbers(const std::vector<T>& values)
{
    QStringList parts;
    for (const T& v : values)
        parts.append(QString::number(v));
    return u'[' + parts.join(u", "_s) + u']';
}

} // namespace

QString textOf(const EncodableValue& value)
{
    const auto& v = value.variant();
    if (std::holds_alternative<std::monostate>(v))
        return u"null"_s;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? u"true"_s : u"false"_s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    // Qt's default form keeps six significant digits, so 1234567.0 reads "1.23457e+06".
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d);
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* bytes = std::get_if<QByteArray>(&v)) {
        QStringList parts;
        // The cast makes each byte unsigned: 0xFF is written as 255, not as -1 where char is
        // signed.
        for (char c : *bytes)
            parts.append(QString::number(quint8(c)));
        return u'[' + parts.join(u", "_s) + u']';
    }
    if (const auto* l = std::get_if<std::vector<std::int32_t>>(&v))
        return joinNumbers(*l);
    if (const auto* l = std::get_if<std::vector<std::int64_t>>(&v))
        return joinNumbers(*l);
    if (const auto* l = std::get_if<std::vector<double>>(&v))
        return joinNumbers(*l);
    if (const auto* l = std::get_if<std::vector<float>>(&v))
        return joinNumbers(*l);
    if (const auto* list = std::get_if<channels::EncodableList>(&v)) {
        QStringList parts;
        for (const auto& item : *list)
            parts.append(textOf(item));
        return u'[' + parts.join(u", "_s) + u']';
    }
    // Only a map is expected to get this far. A new kind of value needs its own branch above, or
    // std::get throws std::bad_variant_access here.
    QStringList parts;
    for (const auto& [key, item] : std::get<channels::EncodableMap>(v).entries())
        parts.append(key + u": "_s + textOf(item));
    return u'{' + parts.join(u", "_s) + u'}';
}

std::optional<double> numberOf(const EncodableValue& value)
{
    // Integers beyond 2^53 may be rounded by the conversion. A boolean or a text such as "5" is
    // not converted and gives none.
    if (const auto* i = value.get<std::int64_t>())
        return double(*i);
    if (const auto* d = value.get<double>())
        return *d;
    return std::nullopt;
}

} // namespace velkani
