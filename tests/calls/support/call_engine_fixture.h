#pragma once

// Call engines on the manual clock with the loopback bridge between them,
// over the media engine's fakes: "alice" with device "a", "bob" with
// devices "b1" and "b2" as a test adds them.

#include "tests/calls/support/loopback_signals.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace velkani::test {

class CallEngineFixture : public ::testing::Test {
protected:
    // Delivers every queued signal and what it causes.
    void settle() { drainEvents(); }
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        drainEvents();
    }
    void place(CallDevice& from, const QString& peer, bool video = false)
    {
        auto placing = from.engine->startCall(peer, video);
        Q_UNUSED(placing);
        settle();
    }
    void answer(CallDevice& device)
    {
        auto answering = device.engine->accept();
        Q_UNUSED(answering);
        settle();
    }
    // Hands `signal` from `from` to the device as the state would.
    void receive(CallDevice& device, const QString& from, Json signal)
    {
        auto handling = device.engine->handleCtl(from, std::move(signal));
        Q_UNUSED(handling);
        settle();
    }
    // Both connections report connected.
    void connect(CallDevice& x, CallDevice& y)
    {
        x.pc()->scriptState(PeerConnectionState::connected);
        y.pc()->scriptState(PeerConnectionState::connected);
        settle();
    }
    static Json offerFrom(const QString& callId, Json extra = Json::object())
    {
        Json offer = { { "op", "call" }, { "kind", "offer" }, { "callId", callId },
            { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "video", false }, { "show", true },
            { "rs", true } };
        for (auto& [key, value] : extra.items())
            offer[key] = value;
        return offer;
    }
    static Json signalOf(const QString& kind, const QString& callId, Json extra = Json::object())
    {
        Json signal = { { "op", "call" }, { "kind", kind }, { "callId", callId } };
        for (auto& [key, value] : extra.items())
            signal[key] = value;
        return signal;
    }
    qint64 nowS() const { return clock.nowMs() / 1000; }

    ManualClock clock;
    LoopbackSignals net;
};

} // namespace velkani::test
