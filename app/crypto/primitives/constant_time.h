#pragma once

// Comparison of secret-dependent values without an early exit.

#include "app/crypto/primitives/secret.h"

#include <QString>

namespace velkani {

// True when both inputs have the same length and the same bytes; the time
// taken depends only on the lengths.
bool constantTimeEqual(ByteView a, ByteView b) noexcept;
bool constantTimeEqual(const QString& a, const QString& b);

} // namespace velkani
