#pragma once

// Reading typed members of JSON objects that come from storage or peers.
// Each reader fails with a CryptoFormatError carrying the caller's fixed
// text when a required member is missing or a member has the wrong type.
// Binary members are standard base64 texts.

#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani::jsonfield {

const Json& requiredObject(const Json& object, const char* key, const char* failure);
QByteArray requiredBytes(const Json& object, const char* key, const char* failure);
// Absent or null gives none; any other non-text value fails.
std::optional<QByteArray> optionalBytes(const Json& object, const char* key, const char* failure);
long long requiredInt(const Json& object, const char* key, const char* failure);
std::optional<long long> optionalInt(const Json& object, const char* key, const char* failure);
std::optional<QString> optionalText(const Json& object, const char* key, const char* failure);

// Exactly 32 bytes, as a key.
PublicKey32 key32(const QByteArray& bytes, const char* failure);

QString b64(const QByteArray& bytes);
QString b64(ByteView bytes);

} // namespace velkani::jsonfield
