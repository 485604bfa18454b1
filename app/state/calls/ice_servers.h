#pragma once

// The ICE servers of every peer connection: short-lived TURN credentials
// from the relay's "/api/turn", STUN servers derived from their hosts, both
// cached for the credentials' lifetime. Never fails: when the relay cannot
// be asked or answers nothing usable it falls back to still-valid cached
// servers, then the derived STUN servers alone, last the deployment's public
// STUN servers. Calls made while the cache is not fresh share one relay
// request. Times come from the process clock. Main thread only.

#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct CallsHooks;

class IceServers {
public:
    // Credentials with a longer life are asked again this long before they end.
    static constexpr qint64 kRefreshMarginS = 300;
    static constexpr qint64 kDefaultTtlS = 3600;

    // `publicStun`: the last fallback's STUN URLs (a deployment setting).
    IceServers(const CallsHooks& hooks, QStringList publicStun);

    // A list of ICE-server maps ({"urls", "username"?, "credential"?}).
    QCoro::Task<Json> _callIceServers();

    // ICE-server maps of a "/api/turn" answer: its "servers" maps, else one
    // server of its top-level "uris", "username" and "credential"; servers
    // without URLs are dropped.
    static Json _turnServersFrom(const std::optional<Json>& answer);
    // "stun:host:port" maps from TURN URIs, once each in first-seen order;
    // a URI on port 443 (TURN over TLS) gives none.
    static Json _stunFromTurnUris(const QStringList& uris);
    // The fallback for a reason word ("no_token", "unavailable", "fetch_fail").
    Json _staleTurnFallback(const QString& why) const;

private:
    struct Fetch {
        Completion done;
        Json servers;
    };
    bool fresh() const;
    Json cached() const;
    QCoro::Task<Json> fetch();

    const CallsHooks& m_hooks;
    const QStringList m_publicStun;
    std::optional<Json> m_turnServers;
    Json m_stunServers = Json::array();
    std::optional<qint64> m_turnFreshUntilMs;
    std::optional<qint64> m_turnUsableUntilMs;
    std::shared_ptr<Fetch> m_inFlight;
    LifeToken m_life;
};

} // namespace velkani
