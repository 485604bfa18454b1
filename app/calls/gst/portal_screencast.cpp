/*
 * Asks the desktop portal over D-Bus for a monitor to capture and gives back its PipeWire node and
 * descriptor. openPortalScreen runs CreateSession, SelectSources, Start and OpenPipeWireRemote in
 * that order, the later three passing on the handle the first returned. The first three go through
 * askPortal, which pairs the method call with a PortalRequest listening for the Response; the last
 * uses callPortal directly. Refusals, timeouts and missing results are thrown as GstRefused.
 */
#include "app/calls/gst/portal_screencast.h"

#include "app/calls/gst/gst_error.h"
#include "app/crypto/primitives/random.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::gst {

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kObject = u"/org/freedesktop/portal/desktop"_s;
const QString kScreenCast = u"org.freedesktop.portal.ScreenCast"_s;
// The user picks a monitor in the portal's dialog meanwhile.
constexpr auto kPortalAnswer = 120s;
// SelectSources' "types": monitors only, never windows.
constexpr uint kMonitorSources = 1;
// A Request's "response": 0 success, 1 refused by the user, 2 other.
constexpr uint kRefusedByUser = 1;

// One portal request: its Response, kept when it comes before anyone waits.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, QString path) : m_bus(std::move(bus)), m_path(std::move(path))
    {
        // The slot is looked up by this text at run time, so a change to onResponse's parameters
        // must be repeated here and in the destructor.
        m_bus.connect(kService, m_path, u"org.freedesktop.portal.Request"_s, u"Response"_s, this,
            SLOT(onResponse(uint, QVariantMap)));
    }
    ~PortalRequest() override
    {
        m_bus.disconnect(kService, m_path, u"org.freedesktop.portal.Request"_s, u"Response"_s, this,
            SLOT(onResponse(uint, QVariantMap)));
    }

    std::optional<uint> response;
    QVariantMap results;

Q_SIGNALS:
    void answered(uint response);

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& values)
    {
        // Both values are stored before the signal, since emitting it may resume askPortal, which
        // reads them from this object.
        response = code;
        results = values;
        Q_EMIT answered(code);
    }

private:
    QDBusConnection m_bus;
    QString m_path;
};

// Closes the portal session and the PipeWire descriptor with the capture.
struct PortalSession {
    QDBusConnection bus;
    QString handle;
    QDBusUnixFileDescriptor fd;

    ~PortalSession()
    {
        bus.asyncCall(
            QDBusMessage::createMethodCall(kService, handle, u"org.freedesktop.portal.Session"_s, u"Close"_s));
    }
};

QString newToken()
{
    // Letters and digits only, because the token becomes an element of a D-Bus object path.
    return u"velkani%1"_s.arg(randomBelow(0x7FFFFFFFu));
}

// Where the portal puts the request of `token`, so that its Response can be
// heard before the call returns.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // A unique name of ":1.42" becomes "1_42", so the token "velkani7" gives a path ending in
    // "/request/1_42/velkani7".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token);
}

// Parameters are taken by value so that the coroutine frame owns them across the suspension.
QCoro::Task<QDBusMessage> callPortal(QDBusConnection bus, QString interface, QString method, QVariantList arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, interface, method);
    call.setArguments(arguments);
    auto calling = bus.asyncCall(call);
    const QDBusMessage reply = co_await calling;
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw GstRefused("screen share portal unavailable");
    co_return reply;
}

// A ScreenCast method whose outcome comes as its request's Response.
QCoro::Task<QVariantMap> askPortal(QDBusConnection bus, QString method, QVariantList arguments, QVariantMap options)
{
    const QString token = newToken();
    options.insert(u"handle_token"_s, token);
    arguments.append(options);
    // Must exist before the call below: the task starts running as soon as it is created, and the
    // Response could come ahead of the method's reply.
    PortalRequest request(bus, requestPath(bus, token));
    auto calling = callPortal(bus, kScreenCast, method, arguments);
    co_await std::move(calling);
    // A Response that came during the call has already emitted its signal, so waiting for it now
    // would only sit out the 120 seconds.
    if (!request.response) {
        auto waiting = qCoro(&request, &PortalRequest::answered, kPortalAnswer);
        co_await std::move(waiting);
    }
    // Still empty means the wait timed out.
    if (!request.response)
        throw GstRefused("screen share portal did not answer");
    if (*request.response == kRefusedByUser)
        throw GstRefused("screen share permission denied by the portal");
    if (*request.response != 0)
        throw GstRefused("screen share portal failed");
    QVariantMap results = request.results;
    co_return results;
}

} // namespace

bool waylandSession()
{
    // Either sign is enough: a non-empty WAYLAND_DISPLAY counts even when XDG_SESSION_TYPE says
    // otherwise.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QCoro::Task<PortalScreen> openPortalScreen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw GstRefused("screen share portal unavailable");
    // This token is for the session; askPortal adds a separate handle_token for the request.
    auto creating = askPortal(bus, u"CreateSession"_s, {}, { { u"session_handle_token"_s, newToken() } });
    const QVariantMap created = co_await std::move(creating);
    const QString handle = created.value(u"session_handle"_s).toString();
    if (handle.isEmpty())
        throw GstRefused("screen share portal gave no session");
    auto session = std::make_shared<PortalSession>(PortalSession { bus, handle, {} });
    // The handle arrives as a string, but the later methods take it as an object path, a distinct
    // D-Bus type.
    const QDBusObjectPath path(handle);

    auto selecting = askPortal(bus, u"SelectSources"_s, { QVariant::fromValue(path) },
        { { u"types"_s, kMonitorSources }, { u"multiple"_s, false } });
    co_await std::move(selecting);
    auto starting = askPortal(bus, u"Start"_s, { QVariant::fromValue(path), QString() }, {});
    const QVariantMap started = co_await std::move(starting);

    PortalScreen screen;
    // Const selects QDBusArgument's reading overloads; the non-const beginStructure would write
    // instead. Only the first stream is read, in keeping with `multiple` being false.
    const QDBusArgument streams = started.value(u"streams"_s).value<QDBusArgument>();
    streams.beginArray();
    if (!streams.atEnd()) {
        QVariantMap properties;
        streams.beginStructure();
        streams >> screen.node >> properties;
        streams.endStructure();
        const QVariant size = properties.value(u"size"_s);
        // The size is optional; without it screen.size keeps its default.
        if (size.canConvert<QDBusArgument>()) {
            int width = 0;
            int height = 0;
            const QDBusArgument pair = size.value<QDBusArgument>();
            pair.beginStructure();
            pair >> width >> height;
            pair.endStructure();
            screen.size = QSize(width, height);
        }
    }
    streams.endArray();
    if (screen.node == 0)
        throw GstRefused("screen share portal gave no stream");

    // No Request is involved here: the descriptor comes in the method's own reply.
    auto opening = callPortal(bus, kScreenCast, u"OpenPipeWireRemote"_s, { QVariant::fromValue(path), QVariantMap {} });
    const QDBusMessage remote = co_await std::move(opening);
    const QVariantList replied = remote.arguments();
    session->fd = replied.isEmpty() ? QDBusUnixFileDescriptor() : replied.front().value<QDBusUnixFileDescriptor>();
    if (!session->fd.isValid())
        throw GstRefused("screen share portal gave no stream");
    // Just the number: the session's QDBusUnixFileDescriptor owns the descriptor, so whoever uses
    // the number must keep screen.session and must not close it separately.
    screen.pipewireFd = session->fd.fileDescriptor();
    screen.session = session;
    co_return screen;
}

} // namespace velkani::gst

#include "portal_screencast.moc"
