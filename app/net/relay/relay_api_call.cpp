/*
 * Sends one request through the shared client and gathers the reply into an Answer, whose status,
 * raw bytes and decoded text the operations then inspect. The field readers check a value's type
 * before reading it, so an unexpected shape gives an empty optional or false; requireText turns
 * the empty result of textOf into an exception.
 */
#include "app/net/relay/relay_api_call.h"

#include "app/net/relay/velkani_http.h"
#include "app/util/clock.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QStringDecoder>

namespace velkani::relay_call {

Json Answer::objectOrEmpty() const
{
    Json parsed = parseJson(body);
    return parsed.is_object() ? parsed : Json::object();
}

// The status is not judged here: an error status comes back as an ordinary Answer, while
// exceptions from sending or reading pass through to the caller.
QCoro::Task<Answer> exchange(
    QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = limit;
    // Read before sending, so the wait for the response can be taken off the limit: of 8000 ms
    // with a response after 3000 ms, the body gets 5000 ms. Once nothing is left, the floor of 1
    // keeps the value positive.
    const qint64 started = Clock::instance().nowMs();
    HttpResponse response = co_await VelkaniHttp::client().send(std::move(request));
    // The body gets what is left of the request's own limit.
    const auto left = std::max<qint64>(1, limit.count() - (Clock::instance().nowMs() - started));
    Answer answer;
    answer.status = response.status();
    answer.headers = response.headers();
    answer.body = co_await response.readAll(std::chrono::milliseconds(left));
    answer.text = decodeText(answer.body, answer.headers);
    co_return answer;
}

QString decodeText(const QByteArray& body, const HttpHeaders& headers)
{
    const QByteArray type = headers.get("content-type").value_or(QByteArray()).toLower();
    QByteArray charset;
    // The header is already in lower case and quotes are dropped, so Charset="UTF-8" yields utf-8.
    // If the parameter is repeated, the last one wins.
    for (const QByteArray& param : type.split(';')) {
        const QByteArray p = param.trimmed();
        if (p.startsWith("charset="))
            charset = p.mid(8).replace('"', QByteArray());
    }
    if (charset.isEmpty())
        charset = type.split(';').first().trimmed() == "application/json" ? QByteArray("utf-8") : QByteArray("latin-1");
    QStringDecoder decoder(charset.constData());
    // A charset name Qt does not know still gives text, because Latin-1 maps every byte to a
    // character.
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder(body);
}

QString pathSegment(const QString& id)
{
    // Percent-encoding leaves dots as they are, so ".." (2 dots, size 2) has to be refused here,
    // while "a.b" (1 dot, size 3) passes.
    if (id.isEmpty() || id.count(u'.') == id.size())
        throw RelayTypeError("id not usable in a path");
    // A "/" in the id becomes %2F, so "a/b" stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

RelayException failed(const QString& operation, const Answer& answer, bool withBody)
{
    QString text = operation + QStringLiteral(" failed (") + QString::number(answer.status) + u')';
    if (withBody && !answer.text.isEmpty())
        text += QStringLiteral(": ") + answer.text;
    return RelayException(text);
}

std::optional<QString> textOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return qstr(it->get<std::string>());
}

QString requireText(const Json& object, const char* key)
{
    if (auto text = textOf(object, key))
        return *text;
    throw RelayTypeError(std::string("answer field not text: ") + key);
}

std::optional<QDateTime> timeOf(const Json& object, const char* key)
{
    const auto text = textOf(object, key);
    if (!text)
        return std::nullopt;
    QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    // Text rejected by the format with milliseconds gets a second try in the plain ISO format.
    if (!time.isValid())
        time = QDateTime::fromString(*text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<qint64> countOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Reals are truncated; a value beyond the integer range reads as absent.
    return jsonInteger(*it, { .reals = JsonReals::Truncated });
}

bool isTrue(const Json& object, const char* key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    // The type is tested before the value is read, so 1 or "true" counts as false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

QByteArray jsonBody(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

HttpHeaders withJson(HttpHeaders headers)
{
    headers.set("content-type", "application/json");
    return headers;
}

} // namespace velkani::relay_call
