/*
 * Opens a socket to one address and turns Qt's signals into a coroutine result. The dial functions
 * configure the socket, start connecting and suspend in awaitSignal until success, a socket error,
 * the time-out or a cancel settles a shared Pending. On success the socket passes to the caller;
 * on failure it is aborted, left to the event loop for deletion, and the error is rethrown.
 */
#include "app/net/transport/dial.h"

#include "app/util/clock.h"

#include <QSslConfiguration>

namespace velkani {

// Only the TLS cases use `tlsReason`; an error without a case of its own, such as an unreachable
// network, becomes Other.
NetError socketError(QAbstractSocket::SocketError error, const QString& tlsReason)
{
    using K = NetError::Kind;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetError::of(K::Refused);
    // Qt reports a peer's reset (ECONNRESET) as the remote closing; during a
    // connect or handshake both mean the same to us: the path was cut.
    case QAbstractSocket::RemoteHostClosedError:
        return NetError::of(K::Reset);
    case QAbstractSocket::HostNotFoundError:
        return NetError::of(K::HostLookup);
    case QAbstractSocket::SocketTimeoutError:
        return NetError::of(K::TimedOut);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return NetError::tls(tlsReason);
    default:
        return NetError::of(K::Other);
    }
}

namespace {

// Waits for one success signal of the socket; fails with the socket's error,
// a time-out or the cancel reason. The connections end with the wait.
template <typename Socket, typename Signal>
QCoro::Task<> awaitSignal(
    Socket* socket, Signal signal, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel)
{
    auto pending = std::make_shared<Pending<Done>>();
    auto tlsReason = std::make_shared<QString>();
    // Declared after `pending` so that it is destroyed first, which cuts the connections before
    // the object behind the raw `p` goes.
    QObject guard;
    Pending<Done>* p = pending.get();
    QObject::connect(socket, signal, &guard, [p] { p->resolve({}); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &guard,
        [p, tlsReason](QAbstractSocket::SocketError error) { p->reject(socketError(error, *tlsReason)); });
    // Qt reports certificate problems here before the handshake fails with a general error. The
    // first text is kept so that the rejection can name the cause.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        QObject::connect(ssl, &QSslSocket::sslErrors, &guard, [tlsReason](const QList<QSslError>& errors) {
            if (!errors.isEmpty() && tlsReason->isEmpty())
                *tlsReason = errors.first().errorString();
        });
    }
    const auto timer = Clock::instance().schedule(limit, [p] { p->reject(NetError::of(NetError::Kind::TimedOut)); });
    // The cancel object can outlive this wait and its callback is not tied to `guard`, so it must
    // not hold a raw pointer.
    std::weak_ptr<Pending<Done>> weak = pending;
    cancel->onCancel([weak](const NetError& why) {
        if (auto locked = weak.lock())
            locked->reject(why);
    });
    co_await pending->wait();
}

std::unique_ptr<QSslSocket> makeSocket(const DialTarget& target, const TlsTrust& trust)
{
    auto socket = std::make_unique<QSslSocket>();
    if (target.tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (!trust.extraCa.isEmpty())
            config.addCaCertificates(trust.extraCa);
        // Makes a certificate that fails the check end the handshake.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(config);
        // The dial goes to a literal address, so the name to check the certificate against must be
        // given separately. The staged dial sets it nowhere else.
        socket->setPeerVerifyName(target.peerName);
    }
    return socket;
}

SocketPtr owned(std::unique_ptr<QSslSocket> socket)
{
    return SocketPtr(socket.release());
}

void drop(std::unique_ptr<QSslSocket>& socket)
{
    // The failure may be reported from inside one of the socket's own signals, so the object is
    // closed now but deleted later.
    socket->abort();
    socket.release()->deleteLater();
}

} // namespace

QCoro::Task<SocketPtr> dialDirect(
    DialTarget target, TlsTrust trust, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel)
{
    auto socket = makeSocket(target, trust);
    try {
        if (target.tls) {
            socket->connectToHostEncrypted(target.address.toString(), target.port, target.peerName);
            co_await awaitSignal(socket.get(), &QSslSocket::encrypted, limit, cancel);
        } else {
            socket->connectToHost(target.address, target.port);
            co_await awaitSignal(socket.get(), &QAbstractSocket::connected, limit, cancel);
        }
    } catch (...) {
        drop(socket);
        throw;
    }
    co_return owned(std::move(socket));
}

QCoro::Task<SocketPtr> dialStaged(
    DialTarget target, TlsTrust trust, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel)
{
    auto socket = makeSocket(target, trust);
    try {
        socket->connectToHost(target.address, target.port);
        // Each wait gets the whole limit: with 5 seconds, a staged TLS dial can take nearly 10.
        co_await awaitSignal(socket.get(), &QAbstractSocket::connected, limit, cancel);
        if (target.tls) {
            // Encryption can start only on a connected socket, hence the wait for TCP before it.
            socket->startClientEncryption();
            co_await awaitSignal(socket.get(), &QSslSocket::encrypted, limit, cancel);
        }
    } catch (...) {
        drop(socket);
        throw;
    }
    co_return owned(std::move(socket));
}

} // namespace velkani
