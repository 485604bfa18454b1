#pragma once

// Text forms of binary values: standard base64 (with padding), base64url
// with or without "=" padding, and lower-case hexadecimal. Decoders return
// none on anything that is not the expected alphabet or length.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

enum class Padding { Keep, Omit };

QString base64(ByteView bytes);
QString base64Url(ByteView bytes, Padding padding);
QString hexLower(ByteView bytes);

// Standard alphabet; the "=" padding may be present or left out.
std::optional<QByteArray> fromBase64(QStringView text);
// URL-safe alphabet; the "=" padding may be present or left out.
std::optional<QByteArray> fromBase64Url(QStringView text);

} // namespace velkani
