/*
 * Lets a second launch pass its link to the instance already running, over a local socket with one
 * line per connection. The later launch sends an encoded URL, or a bare line break when it has no
 * link, through sendAppLinkToInstance. In the running instance AppLinkListener accepts the
 * connection, read collects bytes until a line, the size limit, the time limit or a disconnect
 * settles it, and take checks the line and emits the signals. Both ends derive the socket's place
 * from appLinkSocketPath and recognise links with appLinkOf.
 */
#include "app/platform/app_link_instance.h"

#include "app/diag/event_log.h"
#include "app/util/clock.h"
#include "channels/c_messenger.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace velkani {
namespace {

// How long a later launch waits for the running instance to accept it and
// to take its line; the launch exits in any case.
constexpr std::chrono::milliseconds kHandOverWait { 2000 };

// Blocks for up to 2 s. It serves the hand-over and also listen's test for a live instance.
bool connectTo(QLocalSocket& socket, const QString& path)
{
    socket.connectToServer(path);
    return socket.waitForConnected(int(kHandOverWait.count()));
}

// The encoded form of a URL, which is all a hand-over line may hold.
bool isEncodedUrlText(const QByteArray& line)
{
    // A byte of 0x80 or above fails whether char is signed (it is negative) or unsigned (it is
    // above 0x7f).
    return std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

// Keeps a connection's read limit running until the connection goes.
class ReadDeadline final : public QObject {
public:
    // As the socket's child it dies with the socket and takes the call along, which matters
    // because that call holds a bare socket pointer.
    ReadDeadline(QLocalSocket* socket, std::unique_ptr<ScheduledCall> call) : QObject(socket), m_call(std::move(call))
    {
    }

private:
    std::unique_ptr<ScheduledCall> m_call;
};

} // namespace

std::optional<QUrl> appLinkOf(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // Options and plain paths are not links.
        if (url.isValid() && url.scheme().size() > 1 && !argument.startsWith(u'-'))
            return url;
    }
    return std::nullopt;
}

QString appLinkSocketPath()
{
    // Qt makes sure the folder belongs to this user alone (0700).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // An empty result means there is no runtime folder; callers must test for it before using the
    // path.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral(VELKANI_INSTANCE_NAME));
}

bool sendAppLinkToInstance(const QStringList& arguments)
{
    const QString path = appLinkSocketPath();
    QLocalSocket socket;
    if (path.isEmpty() || !connectTo(socket, path))
        return false;
    const std::optional<QUrl> link = appLinkOf(arguments);
    socket.write((link ? link->toEncoded() : QByteArray()) + '\n');
    // write only buffers, so the launch waits here until the bytes have left; each wait has its
    // own 2 s. A true result means the line was written, not that the instance acted on it.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(kHandOverWait.count())))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}

AppLinkListener::AppLinkListener(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &AppLinkListener::accept);
}

AppLinkListener::~AppLinkListener() = default;

bool AppLinkListener::listen()
{
    const QString path = appLinkSocketPath();
    if (path.isEmpty()) {
        EventLog::instance().log(u"app_link", u"listen_fail", Json { { "reason", "no_runtime_dir" } });
        return false;
    }
    QLocalSocket probe;
    // The probe must come before removeServer, which would otherwise take the socket file away
    // from a running instance.
    if (connectTo(probe, path)) {
        EventLog::instance().log(u"app_link", u"listen_fail", Json { { "reason", "in_use" } });
        return false;
    }
    // Nobody answers: what is left there is a crashed instance's socket.
    QLocalServer::removeServer(path);
    // The access option takes effect when listening starts, so it has to be set first.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        EventLog::instance().log(u"app_link", u"listen_fail", Json { { "err", int(m_server->serverError()) } });
        return false;
    }
    return true;
}

void AppLinkListener::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        new ReadDeadline(socket, Clock::instance().schedule(kReadLimit, [this, socket] { read(socket, true); }));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket, false); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { read(socket, true); });
        // The line may have arrived before readyRead was connected, in which case no further
        // signal would announce it.
        read(socket, false);
    }
}

void AppLinkListener::read(QLocalSocket* socket, bool ended)
{
    // Peeking leaves the bytes in place, so a line arriving in pieces is seen whole on a later
    // call. The extra byte tells a full-length line from one that is too long: a line of exactly
    // kMaxMessageBytes still fits with its line break.
    const QByteArray pending = socket->peek(kMaxMessageBytes + 1);
    const qsizetype end = pending.indexOf('\n');
    if (end < 0 && pending.size() <= kMaxMessageBytes && !ended)
        return;
    // One line per connection: nothing of this one is read again.
    socket->disconnect(this);
    // The signals are cut off first because abort can emit disconnected, which would enter read
    // again. Deletion is deferred, since this may be running inside a signal of the socket or
    // inside the deadline call its child owns.
    socket->abort();
    socket->deleteLater();
    if (end >= 0)
        take(pending.left(end));
    else if (!pending.isEmpty())
        EventLog::instance().log(u"app_link", u"refused", Json { { "bytes", pending.size() } });
}

void AppLinkListener::take(const QByteArray& line)
{
    // An empty line is valid and only asks for the window to come to the front; a line that is no
    // link is refused without raising anything.
    std::optional<QUrl> link;
    if (!line.isEmpty()) {
        link = isEncodedUrlText(line) ? appLinkOf({ QString::fromLatin1(line) }) : std::nullopt;
        if (!link) {
            EventLog::instance().log(u"app_link", u"refused", Json { { "bytes", line.size() } });
            return;
        }
    }
    EventLog::instance().log(u"app_link", u"handed_over", Json { { "link", link.has_value() } });
    Q_EMIT frontRequested();
    if (link)
        Q_EMIT linkArrived(*link);
}

} // namespace velkani

// C entry point: 1 when the line was handed over, otherwise 0. Exceptions stop here, as they must
// not cross into a C caller.
extern "C" __attribute__((visibility("default"))) int velkani_send_app_link_to_instance(
    int argc, const char* const* argv)
{
    if (argc < 0 || (argc > 0 && !argv))
        return 0;
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromUtf8(argv[i]));
        return velkani::sendAppLinkToInstance(arguments) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
