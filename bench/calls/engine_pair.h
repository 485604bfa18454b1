#pragma once

// Two one-to-one call engines over the media engine on loopback (test
// sources, 127.0.0.1), whose signals reach each other queued and in order,
// as the state hands received signals on; the callee answers as soon as it
// rings.

#include "app/calls/call_engine.h"
#include "app/calls/gst/gst_media_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velkani {

inline const Json kVoice = { { "audio", true }, { "video", false } };

inline MediaEngine& loopbackEngine()
{
    // Kept to the end of the process, as the app keeps its engine.
    static MediaEngine* engine
        = gst::makeGstMediaEngine(gst::GstEngineSettings { { QStringLiteral("127.0.0.1") }, false, true }).release();
    return *engine;
}

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

template <typename Predicate> bool spinUntil(Predicate holds, int timeoutMs = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!holds() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return holds();
}

struct EnginePair {
    std::unique_ptr<CallEngine> caller;
    std::unique_ptr<CallEngine> callee;

    EnginePair()
    {
        caller = make([this] { return callee.get(); }, QStringLiteral("alice"));
        callee = make([this] { return caller.get(); }, QStringLiteral("bob"));
        QObject::connect(callee.get(), &CallEngine::changed, callee.get(), [this] {
            if (callee->phase() == CallPhase::incoming) {
                auto answering = callee->accept();
                Q_UNUSED(answering);
            }
        });
    }

    bool active() const { return caller->phase() == CallPhase::active && callee->phase() == CallPhase::active; }
    // Hangs up and lets both ends settle before the next call.
    void end()
    {
        caller->hangUp();
        spinUntil([this] { return callee->phase() != CallPhase::active; }, 5'000);
        callee->shutdown();
        spinUntil([] { return false; }, 300);
    }

    static std::unique_ptr<CallEngine> make(std::function<CallEngine*()> other, QString me)
    {
        CallEngineCallbacks callbacks;
        callbacks.send = [other, me](const QString&, const Json& signal) {
            CallEngine* peer = other();
            QTimer::singleShot(0, peer, [peer, me, signal] {
                auto handling = peer->handleCtl(me, signal);
                Q_UNUSED(handling);
            });
        };
        callbacks.noiseCancel = [] { return true; };
        return std::make_unique<CallEngine>(
            std::move(callbacks), []() -> MediaEngine& { return loopbackEngine(); }, CallEngineSettings {});
    }
};

} // namespace velkani
