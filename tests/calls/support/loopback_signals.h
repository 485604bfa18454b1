#pragma once

// Call engines of several devices in one process, and the bridge that
// carries their signals: each `send` reaches every engine of the peer's
// account, queued on the event loop in sending order, and is handed to
// that engine's handleCtl without being awaited, as the application state
// hands received signals. Every engine logs and writes its call-log entries
// into its device's record.

#include "app/calls/call_engine.h"
#include "tests/calls/support/fake_media.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace velkani::test {

struct LoggedEvent {
    QString category;
    QString action;
    Json data;
};

struct RecordedCall {
    QString callId;
    CallEndReason reason;
    qint64 seconds;
};

struct SentSignal {
    QString fromDevice;
    QString toAccount;
    Json signal;
};

struct CallDevice {
    QString account;
    QString name;
    std::unique_ptr<FakeMediaEngine> fakes;
    std::unique_ptr<CallEngine> engine;
    std::vector<LoggedEvent> log;
    std::vector<RecordedCall> recorded;
    std::vector<std::pair<QString, QString>> dropped;

    // The logged events of that action, in order.
    std::vector<Json> logged(const QString& action) const;
    std::shared_ptr<FakePeerConnection> pc() const { return fakes ? fakes->last() : nullptr; }
};

class LoopbackSignals {
public:
    // Which signals pass; all do while it is empty.
    std::function<bool(const SentSignal&)> passes;
    std::vector<SentSignal> sent;
    // The ICE servers every engine is given, as the state's provisioning
    // gives them; engines get none while it is empty.
    std::function<QCoro::Task<Json>()> iceServers;

    // A device of `account` with an engine over `media`, or over fakes of
    // its own when `media` is null.
    CallDevice& add(const QString& account, const QString& name, MediaEngine* media = nullptr);
    CallDevice& device(const QString& name);
    // Every signal of that kind sent by `name`, in order.
    std::vector<Json> sentBy(const QString& name, const QString& kind) const;

private:
    void deliver(const QString& fromDevice, const QString& toAccount, const Json& signal);

    std::deque<CallDevice> m_devices;
};

} // namespace velkani::test
