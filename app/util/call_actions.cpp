/*
 * Routes JSON messages to listeners by port name. send looks the name up in the shared registry
 * and post queues the delivery on the port's own thread.
 */
#include "app/util/call_actions.h"

namespace velkani {

ReceivePort::ReceivePort(Listener listener, QObject* parent) : QObject(parent), m_listener(std::move(listener))
{
}

void ReceivePort::post(Json message)
{
    // Queued, so a sender never runs the state's handler inside its own call.
    QMetaObject::invokeMethod(
        this,
        [this, message = std::move(message)] {
            if (m_listener)
                m_listener(message);
        },
        Qt::QueuedConnection);
}

PortRegistry& PortRegistry::instance()
{
    static PortRegistry registry;
    return registry;
}

void PortRegistry::registerPort(const QString& name, ReceivePort* port)
{
    m_ports.insert(name, QPointer<ReceivePort>(port));
}

void PortRegistry::removePort(const QString& name)
{
    m_ports.remove(name);
}

ReceivePort* PortRegistry::lookup(const QString& name) const
{
    // A destroyed port leaves its entry behind, but the QPointer then reads null, just like an
    // unknown name.
    return m_ports.value(name).data();
}

bool PortRegistry::send(const QString& name, Json message)
{
    ReceivePort* port = lookup(name);
    if (!port)
        return false;
    port->post(std::move(message));
    // True means queued, not handled: a port destroyed before its event runs drops the message.
    return true;
}

} // namespace velkani
