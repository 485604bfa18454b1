#pragma once

// Named receive ports: how code running outside the application state's own
// flow (notification actions handled in the background) hands a message to
// the state. A port's messages are delivered one at a time, in the order they
// were sent, on the event loop of the thread the port lives on. The registry
// is process-wide and main thread only; a name belongs to the port that was
// registered under it last.

#include "app/util/json.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace velkani {

// The name under which the application state listens for call and
// message-notification actions.
inline constexpr QStringView kCallActionsPortName = u"velkani_call_actions";

class ReceivePort : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const Json&)>;
    explicit ReceivePort(Listener listener, QObject* parent = nullptr);

    // Queues `message` for the listener; never runs it synchronously.
    void post(Json message);

private:
    Listener m_listener;
};

class PortRegistry {
public:
    static PortRegistry& instance();

    // Makes `port` the one registered under `name`. The registry does not own
    // it: a port that is destroyed simply stops receiving.
    void registerPort(const QString& name, ReceivePort* port);
    // Forgets whatever is registered under `name`.
    void removePort(const QString& name);
    // Posts `message` to the port registered under `name`; false when none is.
    bool send(const QString& name, Json message);
    ReceivePort* lookup(const QString& name) const;

private:
    QHash<QString, QPointer<ReceivePort>> m_ports;
};

} // namespace velkani
