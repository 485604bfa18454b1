/*
 * Turns an envelope object into base64 text and back; decode hands on nothing but a JSON object.
 */
#include "app/crypto/session/session_envelope.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/strict_utf8.h"
#include "app/util/json_parse.h"

namespace velkani {

QString SessionEnvelope::encode(const Json& envelope)
{
    return QString::fromLatin1(QByteArray::fromStdString(envelope.dump()).toBase64(QByteArray::Base64Encoding));
}

Json SessionEnvelope::decode(const QString& text)
{
    const auto bytes = fromBase64(text);
    // Bad base64 and bad UTF-8 end in the same error, before the parser runs.
    if (!bytes || !isStrictUtf8(bytesOf(*bytes)))
        throw CryptoFormatError("session envelope is malformed");
    Json json = parseJson(*bytes);
    // An array or a bare number is valid JSON too.
    if (!json.is_object())
        throw CryptoFormatError("session envelope is malformed");
    return json;
}

} // namespace velkani
