#pragma once

// Control of the local relay for tests and the local run: scripted account
// moves (the listener an account left answers 421 with its new home and
// refuses its live sockets), join refusals that hold a device, the media
// limit a join announces, and "verify:code" frames to an account's live
// sockets. In-process through RelayControl; the relay program also offers
// the same under "/admin/", to loopback peers only.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>

namespace velkani::relay {

class LiveRoutes;
class RelayDb;
class RelayServer;

class RelayControl {
public:
    // Installs the move hook on `server`; lives as long as the server.
    RelayControl(RelayServer& server, LiveRoutes& live, RelayDb& db);

    // Requests for `account` that arrive on `fromPort` answer 421 naming
    // `endpoint`; its live sockets there are refused with 403.
    void moveAccount(const QString& account, const QString& endpoint, quint16 fromPort);
    void clearMoves() { m_moves.clear(); }

    // Live joins are refused with this hold: "device_blocked", or
    // "lost_pending" with an optional "erase_at" text.
    void holdDevices(const QString& reason, const std::optional<QString>& eraseAt = std::nullopt);
    void releaseDevices();
    // Ok joins announce this media limit; none announces none.
    void announceMediaLimit(std::optional<qint64> bytes);
    // Ok joins carry this "echoes" object ({public, open, origin}); none carries none.
    void announceEchoes(std::optional<Json> echoes);
    // Ok joins carry {"calls": {"media_e2ee": allowed}}; none carries no "calls".
    void announceMediaE2ee(std::optional<bool> allowed);
    // One "verify:code" frame to every live socket of the account.
    void sendVerifyCode(const QString& account, const Json& payload);

    // The "/admin/" routes: verify_code {account, ticket, otp, purpose,
    // until?, gate?}, move {account, endpoint, from_port}, hold {reason,
    // erase_at?}, release {}, media_limit {bytes}, echoes {echoes} and
    // media_e2ee {allowed?}; GET envelopes and rings_done list what the live
    // routes saw (live_routes.h).
    void addAdminRoutes();

private:
    struct Move {
        QString endpoint;
        quint16 fromPort = 0;
    };

    RelayServer& m_server;
    LiveRoutes& m_live;
    RelayDb& m_db;
    std::map<QString, Move> m_moves; // by account id
};

} // namespace velkani::relay
