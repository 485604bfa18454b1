/*
 * Turns what a request carries into values a route can check: JSON objects, decoded bytes, picture
 * kinds, signature verdicts. The body reader refuses a bad request by throwing; the other helpers
 * report through their result and leave the decision to the caller.
 */
#include "relay/echo_wire.h"

#include "app/util/json_parse.h"
#include "relay/relay_signatures.h"
#include "relay/relay_types.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace velkani::relay::echo_wire {

QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> unb64u(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool safeId(const QString& id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(id).hasMatch();
}

Json bodyOf(const RelayRequest& request)
{
    // Valid JSON that is no object, such as [] or 3, is refused too, so callers can look up keys
    // straight away.
    Json body = parseJson(request.body);
    if (!body.is_object())
        throw RequestRefused("bad_json");
    return body;
}

QString textIn(const Json& object, const char* key)
{
    // A present but empty text reads the same as a missing one; callers that must tell them apart
    // need another check.
    return object.is_object() && object.contains(key) && object[key].is_string() ? qstr(object[key].get<std::string>())
                                                                                 : QString();
}

std::optional<QByteArray> imageKind(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArray("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QByteArray("image/jpeg");
    // Bytes 4 to 7 hold the RIFF length and are not compared. Input under 12 bytes yields a
    // shorter slice and does not match.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArray("image/webp");
    return std::nullopt;
}

QByteArray imageType(const QByteArray& bytes)
{
    return imageKind(bytes).value_or(QByteArray("application/octet-stream"));
}

bool signedBy(const QString& pn, const QString& text, const QString& sig)
{
    const std::optional<QByteArray> key = unb64u(pn);
    const std::optional<QByteArray> signature = unb64u(sig);
    // The signature covers the UTF-8 bytes of the text, so the signer must build exactly the same
    // string.
    return key && signature && ed25519Valid(*key, text.toUtf8(), *signature);
}

QString shaHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace velkani::relay::echo_wire
