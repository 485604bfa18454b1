/*
 * Exports its slots as D-Bus methods once start has claimed the portal's name and path. All three
 * methods go through respond, which notes the call, sends the Response signal for that request and
 * returns the request's path. A refusal changes only the response: the method call itself still
 * succeeds.
 */
#include "tests/calls/support/portal_stand_in.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kPortalName = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;

} // namespace

// The named connection is separate from the process's default session bus connection, so a test
// and the code it runs can share a process and still talk over the bus.
PortalStandIn::PortalStandIn(QString refuseAt)
    : m_refuseAt(std::move(refuseAt)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"velkani-portal-stand-in"_s))
{
}

PortalStandIn::~PortalStandIn()
{
    if (m_registered) {
        m_bus.unregisterObject(kPortalPath);
        m_bus.unregisterService(kPortalName);
    }
    QDBusConnection::disconnectFromBus(u"velkani-portal-stand-in"_s);
}

bool PortalStandIn::start()
{
    if (!m_bus.isConnected() || !m_bus.registerService(kPortalName))
        return false;
    // The slots appear under the interface named in the class's Q_CLASSINFO, which callers must
    // use.
    m_registered = m_bus.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots);
    return m_registered;
}

QDBusObjectPath PortalStandIn::CreateSession(const QVariantMap& options, const QDBusMessage& message)
{
    const QString session = u"/org/freedesktop/portal/desktop/session/stand_in/%1"_s.arg(
        options.value(u"session_handle_token"_s).toString());
    return respond(u"CreateSession"_s, options, message, { { u"session_handle"_s, session } });
}

QDBusObjectPath PortalStandIn::SelectSources(
    const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& message)
{
    return respond(u"SelectSources"_s, options, message, {});
}

QDBusObjectPath PortalStandIn::Start(
    const QDBusObjectPath&, const QString&, const QVariantMap& options, const QDBusMessage& message)
{
    return respond(u"Start"_s, options, message, {});
}

QDBusObjectPath PortalStandIn::respond(
    const QString& method, const QVariantMap& options, const QDBusMessage& message, const QVariantMap& results)
{
    calls.append(method);
    // The path is built from the caller's unique bus name and token, so the caller can work it out
    // beforehand: ":1.42" with token "t1" gives ".../request/1_42/t1".
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString path
        = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, options.value(u"handle_token"_s).toString());
    QDBusMessage response = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
    const bool refuse = method == m_refuseAt;
    response << uint(refuse ? 1 : 0) << (refuse ? QVariantMap() : results);
    // The signal leaves before the method's reply, which is sent when the slot returns, so a
    // caller must already be listening on the expected path.
    m_bus.send(response);
    return QDBusObjectPath(path);
}

} // namespace velkani::test
