#pragma once

// The REST endpoints of the local relay under "/api/": registration with
// proof of work, login by challenge and Ed25519 signature, the token check,
// devices, key bundles (one-time prekeys handed out once), blobs v1 and v2
// (ranged reads), PIN, recovery, lost-device and security endpoints, data
// region, provisioning, TURN, corpus and frontends. State lives in the relay
// database; login challenges, short-lived, in memory.

#include "app/util/json.h"

#include <QString>

#include <functional>
#include <optional>

namespace velkani::relay {

class RelayDb;
class RelayPow;
class RelayServer;

struct RestOptions {
    qint64 maxBlobBytes = 200LL * 1024 * 1024;
    qint64 partSize = 4LL * 1024 * 1024; // v2 upload part size handed out
    // The largest key document (a registration bundle, a published
    // post-quantum key or capability list), refused unread above it: it bounds
    // what one account's publications cost every later request. A bundle
    // with 50 one-time prekeys and its post-quantum keys is about 15 kB.
    qint64 maxKeyDocumentBytes = 64 * 1024;
    // Key publications per account: a burst, then one per interval; more are
    // refused with 429 before anything is read from or written to the
    // database, so one account's publishing cannot take the relay's one
    // thread from everyone else. Clients publish keys a few times a session.
    int keyPublishBurst = 20;
    qint64 keyPublishIntervalMs = 6000;
    int pinTries = 5; // wrong PINs before the lock
    qint64 pinLockMs = 3600LL * 1000;
    qint64 resetDelayMs = 7LL * 24 * 3600 * 1000; // a PIN reset becomes due after this
    qint64 previousShareDelayMs = 24LL * 3600 * 1000; // the old share is released after this
    qint64 eraseDelayMs = 24LL * 3600 * 1000; // reported devices are erased after this
    qint64 blockMs = 7LL * 24 * 3600 * 1000; // a "not me" device stays blocked this long
    // A device that joined an account with devices may not change the PIN for this long.
    qint64 deviceSettleMs = 72LL * 3600 * 1000;
    // Told of every security notice added to an account (a live push, say).
    std::function<void(const QString& account, const Json& notice)> onNotice;
    // Told of every lost-device report (lost_routes.h), once it is stored.
    std::function<void(const QString& account, const Json& report)> onLostReport;
    Json corpus = Json { { "version", 0 }, { "book", Json { { "entries", Json::array() } } } };
    Json frontends = Json::array();
    // The "/api/turn" answer for an account (turn_grants.h); none, or no
    // answer, is 503 "no_turn".
    std::function<std::optional<Json>(const QString& account)> turn;
    std::function<qint64()> nowMs; // default: the system clock
};

void registerRestRoutes(RelayServer& server, RelayDb& db, RelayPow& pow, RestOptions options = {});

} // namespace velkani::relay
