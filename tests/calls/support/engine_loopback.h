#pragma once

// Two one-to-one call engines, "alice" (device "a") and "bob" (device
// "b1"), over the app's real media engine on 127.0.0.1 with test sources
// and the private sound server, their signals carried by the loopback
// bridge, both allowing call media encryption.

#include "tests/calls/support/call_pair.h"
#include "tests/calls/support/loopback_signals.h"
#include "tests/support/wait.h"

namespace velkani::test {

class EngineLoopbackTest : public CallPairTest {
protected:
    void SetUp() override
    {
        CallPairTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        alice = &net.add(QStringLiteral("alice"), QStringLiteral("a"), &engine());
        bob = &net.add(QStringLiteral("bob"), QStringLiteral("b1"), &engine());
        for (CallDevice* side : { alice, bob })
            side->engine->mediaE2eeAllowed = [] { return true; };
    }
    void TearDown() override
    {
        endCalls();
        CallPairTest::TearDown();
    }
    // Ends both calls at once, and with them their captures.
    void endCalls()
    {
        for (CallDevice* side : { alice, bob }) {
            if (side)
                side->engine->shutdown();
        }
        drainEvents();
    }
    void callUntilActive(bool video)
    {
        auto placing = alice->engine->startCall(QStringLiteral("bob"), video);
        VELKANI_WAIT_TRUE_FOR(bob->engine->phase() == CallPhase::incoming, 20'000);
        auto answering = bob->engine->accept();
        VELKANI_WAIT_TRUE_FOR(
            alice->engine->phase() == CallPhase::active && bob->engine->phase() == CallPhase::active, 30'000);
    }
    void hangUpAndSettle()
    {
        alice->engine->hangUp();
        VELKANI_WAIT_TRUE_FOR(bob->engine->phase() != CallPhase::active, 10'000);
        VELKANI_WAIT_TRUE_FOR(bob->engine->phase() == CallPhase::idle, 10'000);
    }

    LoopbackSignals net;
    CallDevice* alice = nullptr;
    CallDevice* bob = nullptr;
};

} // namespace velkani::test
