#pragma once

// The confirmation code two devices both show while one links to the
// other, so the user can compare them.

#include <QString>

namespace velkani {

class LinkRequest {
public:
    LinkRequest() = delete;

    // Six decimal digits from the request id and the link public key (its
    // text form). Both devices must compute it alike, so the mixing is
    // fixed: 64-bit FNV-style over the UTF-16 code units of
    // "velkani-link|<requestId>|<publicKey>".
    static QString codeFor(const QString& requestId, const QString& publicKey);
};

} // namespace velkani
