/*
 * Shows and closes notifications over the session bus and turns the service's signals into
 * responses. Two maps tie the app's ids to the service's: m_serverIds finds what to replace or
 * close, and m_shown finds the id and payload when a signal arrives. show fills both once the
 * service has answered; cancel and the closed signal clear them through forget. init must have
 * succeeded for clicks and closings to be heard.
 */
#include "app/desktop/freedesktop_notifications.h"

#include "app/desktop/desktop_toast.h"
#include "app/desktop/push_errors.h"
#include "app/l10n/lang.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <qcoro/qcorodbuspendingcall.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
// The action the service reports for a click on the notification's body.
const QString kDefaultAction = u"default"_s;
// A service that does not answer within this long is taken as failed.
constexpr int kCallTimeoutMs = 5000;
// Urgency levels of the service.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

QCoro::Task<> FreedesktopNotifications::init()
{
    if (m_ready)
        co_return;
    if (!m_bus.isConnected())
        throw NotificationError("no session bus");
    // Connecting by the service's name makes the bus deliver these signals
    // only from the service's current owner, never from any other client.
    const bool actions
        = m_bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
    const bool closed = m_bus.connect(
        kService, kPath, kInterface, u"NotificationClosed"_s, this, SLOT(onNotificationClosed(uint, uint)));
    if (!actions || !closed)
        throw NotificationError("cannot subscribe to the notification service");
    m_ready = true;
}

QDBusMessage FreedesktopNotifications::notifyCall(const NotifyRequest& request) const
{
    QVariantMap hints;
    // The hint is sent as a byte, the type the service expects; a plain int would travel as
    // another D-Bus type.
    hints.insert(u"urgency"_s, QVariant::fromValue(request.options.urgent ? kUrgencyCritical : kUrgencyNormal));
    hints.insert(u"desktop-entry"_s, DesktopToast::kDesktopEntry);
    if (request.options.silent)
        hints.insert(u"suppress-sound"_s, true);
    const QStringList actions { kDefaultAction, tx(u"Open"_s) };
    QDBusMessage call = methodCall(u"Notify"_s);
    // An id with no notification yet gives 0, which asks for a new one, while a known server id
    // has that notification replaced. The last argument is the expiry: 0 keeps it until it is
    // dismissed, -1 leaves the time to the service.
    call << DesktopToast::kAppName << m_serverIds.value(request.id) << request.icon << request.title << request.body
         << actions << hints << (request.options.persistent ? 0 : -1);
    return call;
}

void FreedesktopNotifications::remember(int id, uint serverId, const QString& payload)
{
    // If id 5 was shown as 40 and the service now answers 41, entry 40 is dropped so that it
    // cannot linger in m_shown. With the same number, the inserts below simply overwrite.
    if (const uint previous = m_serverIds.value(id); previous != 0 && previous != serverId)
        m_shown.remove(previous);
    m_serverIds.insert(id, serverId);
    m_shown.insert(serverId, Shown { id, payload });
}

QCoro::Task<> FreedesktopNotifications::show(NotifyRequest request)
{
    const QDBusPendingCall pending = m_bus.asyncCall(notifyCall(request), kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    // Errors and timeouts arrive as another message type. The empty check must precede
    // constFirst(), and a throw leaves both maps as they were.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw NotificationError("the notification service refused the notification");
    remember(request.id, reply.arguments().constFirst().toUInt(), request.payload);
}

QCoro::Task<> FreedesktopNotifications::cancel(int id)
{
    const uint serverId = m_serverIds.value(id);
    if (serverId == 0)
        co_return;
    // Forgotten before the call, so a show of the same id during the wait asks for a new
    // notification instead of replacing the one being closed. The reply is not examined, so a
    // failed close raises no error.
    forget(serverId);
    const QDBusPendingCall pending = m_bus.asyncCall(closeCall(serverId), kCallTimeoutMs);
    co_await pending;
}

QDBusMessage FreedesktopNotifications::closeCall(uint serverId)
{
    QDBusMessage call = methodCall(u"CloseNotification"_s);
    call << serverId;
    return call;
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString& action)
{
    // Other applications' notifications are not ours to answer.
    const auto shown = m_shown.constFind(serverId);
    if (shown == m_shown.cend())
        return;
    // Filled by copying before the handler runs, since the handler may show or cancel
    // notifications and so change m_shown under the iterator.
    NotificationResponse response;
    response.id = shown->id;
    response.payload = shown->payload;
    if (action != kDefaultAction) {
        response.type = NotificationResponse::Type::selectedNotificationAction;
        response.actionId = action;
    }
    if (onResponse)
        onResponse(response);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint)
{
    forget(serverId);
}

void FreedesktopNotifications::forget(uint serverId)
{
    const auto shown = m_shown.constFind(serverId);
    if (shown == m_shown.cend())
        return;
    // The id is released only while it still points to this server id, so a newer notification
    // under the same id keeps its entry.
    if (m_serverIds.value(shown->id) == serverId)
        m_serverIds.remove(shown->id);
    m_shown.erase(shown);
}

} // namespace velkani
