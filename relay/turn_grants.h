#pragma once

// TURN credentials for a TURN server that shares the relay's static auth
// secret (the TURN REST scheme coturn takes with --use-auth-secret): the
// username is "<expiry in epoch seconds>:<account id>", the credential the
// base64 HMAC-SHA1 of that username under the secret. "/api/turn" answers
// {"servers": [{"urls", "username", "credential"}], "ttl"}.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velkani::relay {

struct TurnSettings {
    // Shared with the TURN server; empty: the relay offers no TURN.
    QByteArray secret;
    QStringList uris;
    qint64 ttlS = 3600;
};

class TurnGrants {
public:
    explicit TurnGrants(TurnSettings settings, std::function<qint64()> nowMs = {});

    // The answer for the account; none while no secret or URI is set.
    std::optional<Json> answerFor(const QString& account) const;
    static QString credentialFor(const QByteArray& secret, const QString& username);

    // Tests and the program change these while the relay runs.
    TurnSettings settings;

private:
    std::function<qint64()> m_nowMs;
};

} // namespace velkani::relay
