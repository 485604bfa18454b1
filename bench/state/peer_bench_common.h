#pragma once

// What the benchmarks over two peer programs (tests/e2e) share: the
// environment the peers inherit, the local relay in this process with its
// prerequisites, starting a peer and asking it, failing the run on any error.

#include "app/crypto/pq/pq_kat.h"
#include "app/data/db/cipher_library.h"
#include "bench/state/road_bench_common.h"
#include "tests/e2e/installation.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QTemporaryDir>

namespace velkani::bench {

// Before the application object: a throwaway data home, offscreen windows,
// the database library, and the peers' update checks sent to a closed port.
inline void preparePeerEnvironment(const QTemporaryDir& home, const char* dbCipherLibrary)
{
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(kDbCipherLibraryEnv, dbCipherLibrary);
    qputenv("VELKANI_WEB_ORIGIN", "http://127.0.0.1:9");
}

// The relay-connection tests' local relay; it sets the deployment variables
// the peers inherit and the post-quantum library.
inline test::LocalRelay& startLocalRelay()
{
    test::LocalRelay& relay = test::LocalRelay::get();
    relay.SetUp();
    if (relay.mainPort == 0)
        fail("local relay");
    if (!ensureCipherLibrary())
        fail("no database library");
    if (!test::await(PqKat::run()).passed)
        fail("post-quantum self-test");
    return relay;
}

// Starts the installation's peer program and waits until it is ready.
inline void startPeer(test::Installation& installation)
{
    if (!installation.missing().isEmpty())
        fail(installation.missing().toStdString());
    const Json first = installation.peer().start();
    if (first.value("event", "") != "ready")
        fail("peer start: " + first.dump());
}

inline Json ask(
    test::PeerProcess& peer, const Json& request, std::chrono::milliseconds wait = test::PeerProcess::kAnswerWait)
{
    Json answer = peer.ask(request, wait);
    if (answer.contains("error"))
        fail(request.value("op", "") + ": " + answer.dump());
    return answer;
}

// Whether `from` holds its last text to `to` as delivered (or read).
inline bool lastDelivered(test::PeerProcess& from, const std::string& to)
{
    const Json messages = ask(from, Json { { "op", "conversation" }, { "with", to } })["messages"];
    if (messages.empty())
        return false;
    const std::string status = messages.back().value("status", "");
    return status == "delivered" || status == "read";
}

// One text each way, each waited for until delivered: both sessions have
// settled (the two installations added each other at the same moment, and
// their first items may cross) before the timed texts go.
inline void warmUp(test::PeerProcess& a, const std::string& accountA, test::PeerProcess& b, const std::string& accountB)
{
    for (auto [from, to] : { std::pair { &a, accountB }, std::pair { &b, accountA } }) {
        ask(*from, Json { { "op", "send" }, { "to", to }, { "text", "warm-up" } });
        if (!test::waitUntil([&] { return lastDelivered(*from, to); }, std::chrono::minutes(2)))
            fail("warm-up text not delivered");
    }
}

} // namespace velkani::bench
