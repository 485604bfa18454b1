#pragma once

// VelkaniInvite: the invite to add a contact, as an app link
// ("velkani://add?a=…"), as a web link (the relay's web origin, "/i" and the
// same query) or as a bare account id.

#include <QString>

#include <optional>

namespace velkani {

struct VelkaniInvite {
    // The inviter's account id, trimmed, never empty.
    QString accountId;
    // The inviter's handle ("h").
    std::optional<QString> handle;
    // A pre-authorisation token of the inviter ("p").
    std::optional<QString> preAuth;

    // An invite from an app link, an http(s) link whose path ends in "/i",
    // or a bare account id (6 to 64 hexadecimal digits and dashes, starting
    // with at least six digits); none for anything else. Never throws.
    static std::optional<VelkaniInvite> tryParse(const QString& text);
    // "velkani://add?a=<id>[&h=<handle>][&p=<token>]", values percent-encoded.
    QString toUri() const;
    // The same query after the invite web address (relay origin + "/i").
    QString toWebUri() const;

    bool operator==(const VelkaniInvite&) const = default;
};

} // namespace velkani
