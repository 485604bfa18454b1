#pragma once

// Strict UTF-8 decoding for data from peers: malformed sequences, overlong
// forms, surrogate code points and values above U+10FFFF are refused rather
// than replaced, so a text that decodes is exactly what was encoded.

#include "app/crypto/primitives/secret.h"

#include <QString>

#include <optional>

namespace velkani {

bool isStrictUtf8(ByteView bytes) noexcept;
std::optional<QString> decodeStrictUtf8(ByteView bytes);

} // namespace velkani
