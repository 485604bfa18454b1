/*
 * Each engine's send callback names its device to deliver, which records the signal, applies the
 * test's filter and posts a handleCtl call to the engines of the addressed account. Signals are
 * sent by device but received as coming from an account, so deliver translates one into the other.
 * Logs, call records and dropped offers are written into the CallDevice by reference, which ties
 * the callbacks to its address.
 */
#include "tests/calls/support/loopback_signals.h"

#include <QCoreApplication>
#include <QTimer>

namespace velkani::test {

std::vector<Json> CallDevice::logged(const QString& action) const
{
    std::vector<Json> found;
    for (const LoggedEvent& event : log) {
        if (event.action == action)
            found.push_back(event.data);
    }
    return found;
}

CallDevice& LoopbackSignals::add(const QString& account, const QString& name, MediaEngine* media)
{
    // A deque keeps this reference valid as more devices are added; the callbacks below hold it
    // for the engine's life.
    CallDevice& device = m_devices.emplace_back();
    device.account = account;
    device.name = name;
    MediaEngine* engine = media;
    // Fakes exist only when no engine was passed in, so pc() returns null for a device over
    // `media`.
    if (!engine) {
        device.fakes = std::make_unique<FakeMediaEngine>();
        engine = device.fakes.get();
    }
    CallEngineCallbacks callbacks;
    callbacks.send = [this, name](const QString& peer, const Json& signal) { deliver(name, peer, signal); };
    callbacks.log = [&device](const QString& category, const QString& action, const Json& data) {
        device.log.push_back(LoggedEvent { category, action, data });
    };
    callbacks.hideMyId = [] { return false; };
    callbacks.noiseCancel = [] { return true; };
    callbacks.recordCall = [&device](const CallSession& session, CallEndReason reason, qint64 seconds) {
        device.recorded.push_back(RecordedCall { session.callId, reason, seconds });
    };
    callbacks.ringtoneFor = [](const QString&, bool) { return QStringLiteral("velkani"); };
    callbacks.iceServers = [this]() -> QCoro::Task<Json> {
        // `iceServers` is looked up on each request, so a test may set or change it after adding
        // the devices.
        if (!iceServers)
            co_return Json::array();
        auto fetching = iceServers();
        Json servers = co_await std::move(fetching);
        co_return servers;
    };
    device.engine = std::make_unique<CallEngine>(
        std::move(callbacks), [engine]() -> MediaEngine& { return *engine; }, CallEngineSettings {});
    device.engine->onOfferDropped
        = [&device](const QString& why, const QString& callId) { device.dropped.emplace_back(why, callId); };
    return device;
}

CallDevice& LoopbackSignals::device(const QString& name)
{
    for (CallDevice& device : m_devices) {
        if (device.name == name)
            return device;
    }
    throw std::out_of_range("no such device");
}

std::vector<Json> LoopbackSignals::sentBy(const QString& name, const QString& kind) const
{
    std::vector<Json> found;
    for (const SentSignal& each : sent) {
        if (each.fromDevice == name && each.signal.value("kind", "") == kind.toStdString())
            found.push_back(each.signal);
    }
    return found;
}

void LoopbackSignals::deliver(const QString& fromDevice, const QString& toAccount, const Json& signal)
{
    const SentSignal sending { fromDevice, toAccount, signal };
    // Recorded before the filter is asked, so sentBy includes signals that never reached anyone.
    sent.push_back(sending);
    if (passes && !passes(sending))
        return;
    QString fromAccount;
    for (const CallDevice& device : m_devices) {
        if (device.name == fromDevice)
            fromAccount = device.account;
    }
    for (CallDevice& device : m_devices) {
        // Only the sending device is left out, not its account: with two devices on one account, a
        // signal from the first to that same account still reaches the second.
        if (device.account != toAccount || device.name == fromDevice)
            continue;
        CallEngine* engine = device.engine.get();
        // The engine is the timer's context object, so a delivery still pending when the engine is
        // destroyed is discarded rather than run on a dead pointer.
        QTimer::singleShot(0, engine, [engine, fromAccount, signal] {
            auto handling = engine->handleCtl(fromAccount, signal);
            Q_UNUSED(handling);
        });
    }
}

} // namespace velkani::test
