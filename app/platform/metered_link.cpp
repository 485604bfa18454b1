/*
 * Asks NetworkManager for one property over the system bus and reduces the answer to yes or no.
 * read sends the request, suspends until the reply or the time limit, and leaves the verdict on
 * the number to meteredByValue. Each failed step on the way answers false.
 */
#include "app/platform/metered_link.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <qcoro/qcorodbuspendingcall.h>

using namespace Qt::StringLiterals;

namespace velkani {

bool MeteredLink::meteredByValue(unsigned value)
{
    return value == 1 || value == 3;
}

QCoro::Task<bool> MeteredLink::read()
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.freedesktop.NetworkManager"_s,
        u"/org/freedesktop/NetworkManager"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.freedesktop.NetworkManager"_s << u"Metered"_s;
    const QDBusPendingCall pending = bus.asyncCall(get, kAnswerMs);
    // The limit given to asyncCall bounds this wait: when it passes, an error message arrives as
    // the reply.
    const QDBusMessage reply = co_await pending;
    // No NetworkManager on the bus, or an error from it: nothing says metered.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    // A property Get wraps its result in a D-Bus variant, which has to be opened before the number
    // can be read.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    bool isNumber = false;
    const unsigned metered = value.toUInt(&isNumber);
    co_return isNumber&& meteredByValue(metered);
}

} // namespace velkani
