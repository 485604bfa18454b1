#pragma once

// The secret an SFTP place keeps in the secure store: a JSON object with
// "pw" (password), "key" (private key text) and "pass" (its passphrase), or
// from older setups a plain password.

#include <QString>

#include <map>
#include <optional>

namespace velkani {

class PlaceSecret {
public:
    PlaceSecret() = delete;

    // Empty for an absent or empty secret; an object's entries as text; any
    // other secret whole as {"pw": secret}.
    static std::map<QString, QString> sftp(const std::optional<QString>& secret);
};

} // namespace velkani
