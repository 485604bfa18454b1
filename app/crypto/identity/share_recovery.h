#pragma once

// Rebuilding a recovery phrase from trusted contacts' pieces. No single
// piece is trusted: a piece names its key's fingerprint, and a rebuilt
// phrase counts only when the identity it makes has that fingerprint.

#include "app/crypto/identity/shamir.h"

#include <QString>

#include <optional>
#include <vector>

namespace velkani {

// The pieces of the first piece's key, one per piece number (the first one
// wins); when at least the first piece's `t` remain, their first `t` are
// combined into the phrase's entropy. The phrase when it is a valid
// recovery phrase whose identity's share fingerprint is the pieces' `fp`;
// none otherwise, also on any error.
std::optional<QString> mnemonicFromShares(const std::vector<RecoveryShare>& pieces);

// The fingerprint a piece names for the identity of `phrase`: the identity's
// fingerprint without its "velkani:" prefix and the ellipsis.
QString shareFingerprintOf(const QString& phrase);

} // namespace velkani
