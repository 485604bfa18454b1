/*
 * Reads typed members out of parsed JSON and reports a wrong shape with the caller's own message.
 * The readers share one lookup, which throws when the container is not an object and returns null
 * when the key is absent. Required readers turn that null into an error, optional ones into an
 * empty result, and a found value then goes through the conversion for its type.
 */
#include "app/crypto/primitives/json_fields.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/json_int.h"

#include <algorithm>

namespace velkani::jsonfield {
namespace {

// The pointer leads into the given object, so it is good only while that object lives and is not
// changed.
const Json* member(const Json& object, const char* key, const char* failure)
{
    if (!object.is_object())
        throw CryptoFormatError(failure);
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QByteArray bytesOfText(const Json& value, const char* failure)
{
    if (!value.is_string())
        throw CryptoFormatError(failure);
    // Only the text form is judged here, not the decoded length; callers that need a fixed size
    // check it themselves, as key32 does.
    auto decoded = fromBase64(QString::fromStdString(value.get_ref<const std::string&>()));
    if (!decoded)
        throw CryptoFormatError(failure);
    return std::move(*decoded);
}

long long intOf(const Json& value, const char* failure)
{
    const auto number = jsonInteger(value);
    if (!number)
        throw CryptoFormatError(failure);
    return *number;
}

} // namespace

// Returns a reference into the given object rather than a copy, so the caller must keep the outer
// JSON alive while using it.
const Json& requiredObject(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    if (!v || !v->is_object())
        throw CryptoFormatError(failure);
    return *v;
}

QByteArray requiredBytes(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    if (!v)
        throw CryptoFormatError(failure);
    return bytesOfText(*v, failure);
}

std::optional<QByteArray> optionalBytes(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    // A JSON null counts as absent. The stored ratchet relies on this, because it writes null for
    // chain keys that are not set.
    if (!v || v->is_null())
        return std::nullopt;
    return bytesOfText(*v, failure);
}

long long requiredInt(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    if (!v)
        throw CryptoFormatError(failure);
    return intOf(*v, failure);
}

std::optional<long long> optionalInt(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    if (!v || v->is_null())
        return std::nullopt;
    return intOf(*v, failure);
}

std::optional<QString> optionalText(const Json& object, const char* key, const char* failure)
{
    const Json* v = member(object, key, failure);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw CryptoFormatError(failure);
    return QString::fromStdString(v->get_ref<const std::string&>());
}

PublicKey32 key32(const QByteArray& bytes, const char* failure)
{
    // The size has to be tested before the copy, since std::copy does not check that the 32-byte
    // array has room.
    if (bytes.size() != 32)
        throw CryptoFormatError(failure);
    PublicKey32 key;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(key.data()));
    return key;
}

QString b64(const QByteArray& bytes)
{
    return base64(bytesOf(bytes));
}

QString b64(ByteView bytes)
{
    return base64(bytes);
}

} // namespace velkani::jsonfield
