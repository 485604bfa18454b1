#pragma once

// The REST endpoints of the local relay under "/api/": registration with
// proof of work, login by challenge and Ed25519 signature, the token check,
// devices, key bundles (one-time prekeys handed out once), blobs v1 and v2
// (ranged reads), PIN, recovery, lost-device and security endpoints, data
// region, provisioning, TURN, corpus and frontends. State lives in the relay
// database; login challenges, short-lived, in memory.

#include "app/util/json.h"

#include <functional>

namespace velkani::relay {

class RelayDb;
class RelayPow;
class RelayServer;

struct RestOptions {
    qint64 maxBlobBytes = 200LL * 1024 * 1024;
    qint64 partSize = 4LL * 1024 * 1024; // v2 upload part size handed out
    int pinTries = 5; // wrong PINs before the lock
    qint64 pinLockMs = 3600LL * 1000;
    qint64 resetDelayMs = 7LL * 24 * 3600 * 1000; // a PIN reset becomes due after this
    qint64 previousShareDelayMs = 24LL * 3600 * 1000; // the old share is released after this
    qint64 eraseDelayMs = 24LL * 3600 * 1000; // reported devices are erased after this
    qint64 blockMs = 7LL * 24 * 3600 * 1000; // a "not me" device stays blocked this long
    Json corpus = Json { { "version", 0 }, { "book", Json { { "entries", Json::array() } } } };
    Json frontends = Json::array();
    std::function<qint64()> nowMs; // default: the system clock
};

void registerRestRoutes(RelayServer& server, RelayDb& db, RelayPow& pow, RestOptions options = {});

} // namespace velkani::relay
