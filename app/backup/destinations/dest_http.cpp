/*
 * Sends HTTP requests through one access manager and turns Qt's replies into an HttpAnswer or an
 * exception. The coroutines share one waiting step, replyStirred, which wakes on activity of the
 * reply or at a deadline; the callers loop around it and decide whether activity earns more time.
 * Once a reply has finished, throwIfFailed separates transport failures from HTTP answers, so an
 * error status such as 404 is returned and not thrown. Replies are owned by HttpReplyPtr for the
 * length of the call.
 */
#include "app/backup/destinations/dest_http.h"

#include "app/backup/destinations/file_window.h"
#include "app/l10n/lang.h"
#include "app/net/transport/pending.h"
#include "app/util/clock.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

using HttpReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// The read buffer of a download: memory stays flat whatever the size.
constexpr qint64 kDownloadBuffer = 1048576;

// Redirects are not followed, so a 3xx comes back to the caller as an answer. The caller's headers
// are set last and replace an earlier value of the same name, including the accept-encoding set
// here.
QNetworkRequest requestOf(const QUrl& url, const HeaderList& headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Bytes as stored: no transfer compression to undo or to miscount.
    request.setRawHeader("accept-encoding", "identity");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    return request;
}

// Resumes on any sign of life of the reply, or false once `deadline`
// (ms on the app clock) has passed.
QCoro::Task<bool> replyStirred(QNetworkReply* reply, qint64 deadlineMs)
{
    // A finished reply emits no further signal, so waiting on it would last until the deadline.
    if (reply->isFinished())
        co_return true;
    const qint64 left = deadlineMs - Clock::instance().nowMs();
    if (left <= 0)
        co_return false;
    Pending<bool> pending;
    // Receiver of the connections below. It is declared after pending and so destroyed before it,
    // which cuts the connections before a late signal could reach a pending that no longer exists.
    QObject context;
    auto stirred = [&pending] { pending.resolve(true); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, stirred);
    QObject::connect(reply, &QNetworkReply::readyRead, &context, stirred);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &context, stirred);
    QObject::connect(reply, &QNetworkReply::finished, &context, stirred);
    const auto timer
        = Clock::instance().schedule(std::chrono::milliseconds(left), [&pending] { pending.resolve(false); });
    const bool alive = co_await pending.wait();
    co_return alive;
}

// A failure below HTTP, or none when the reply carries an HTTP answer.
std::optional<TransportFailure> failureOf(QNetworkReply::NetworkError error)
{
    // These cases must come before the range test below: a closed connection (2), a timeout (4), a
    // cancel (5) and a failed handshake (6) all lie within 1-99 and would otherwise count as
    // CannotConnect. A refused connection (1) does fall through to that range. Codes for HTTP
    // statuses, such as 203 for a 404, match nothing and end as no failure.
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportFailure::Certificate;
    case QNetworkReply::RemoteHostClosedError:
        return TransportFailure::Cut;
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return TransportFailure::NoAnswer;
    default:
        break;
    }
    // Below HTTP: the network layer (1-99) and proxies (101-199).
    if ((error >= 1 && error <= 99) || (error >= 101 && error <= 199))
        return TransportFailure::CannotConnect;
    if (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure)
        return TransportFailure::Cut;
    return std::nullopt;
}

HttpAnswer answerOf(QNetworkReply& reply, QByteArray body)
{
    HttpAnswer answer;
    answer.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = std::move(body);
    // Names are lower-cased here because HttpAnswer::header compares them exactly.
    for (const auto& [name, value] : reply.rawHeaderPairs())
        answer.headers.emplace_back(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        answer.contentLength = length.toLongLong();
    return answer;
}

void throwIfFailed(QNetworkReply& reply)
{
    if (const auto failure = failureOf(reply.error()))
        throw DestTransportError(*failure);
    // A reply can end without a Qt error and still carry no status line; that counts as cut, so
    // code after this check can rely on a status.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw DestTransportError(TransportFailure::Cut);
}

// Waits for the end of a reply whose body is buffered; aborts at the
// deadline, which the caller may move while it waits.
QCoro::Task<QByteArray> wholeBody(QNetworkReply* reply, const qint64* deadlineMs)
{
    // The deadline is read anew on each pass. Activity wakes the wait but does not extend it by
    // itself, so an answer that trickles in still ends at the deadline unless the caller moves the
    // value. Both pointers must stay valid until this task ends.
    while (!reply->isFinished()) {
        if (!co_await replyStirred(reply, *deadlineMs)) {
            reply->abort();
            throw DestTransportError(TransportFailure::NoAnswer);
        }
    }
    throwIfFailed(*reply);
    QByteArray body = reply->readAll();
    co_return body;
}

qint64 deadlineAfter(std::chrono::milliseconds limit)
{
    return Clock::instance().nowMs() + limit.count();
}

} // namespace

// The name has to be given in lower case. The first match wins, and a missing header gives a null
// string.
QString HttpAnswer::header(const QString& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return QString();
}

void throwTransportFailure(const DestTransportError& error, const TransportWords& words)
{
    switch (error.failure()) {
    case TransportFailure::NoAnswer:
        throw BackupDestError(BackupDestCode::network, words.noAnswer);
    case TransportFailure::Cut:
        throw BackupDestError(BackupDestCode::network, words.cut);
    case TransportFailure::Certificate:
        throw BackupDestError(BackupDestCode::network, words.certificate);
    // Leaves the switch for the throw below it, so this noreturn function has no path that
    // returns, even for a value outside the enum.
    case TransportFailure::CannotConnect:
        break;
    }
    throw BackupDestError(BackupDestCode::network, words.cannotConnect);
}

void localFileFailed()
{
    throw BackupDestError(BackupDestCode::build, tx(u"The backup could not be saved on this device."_s));
}

DestHttp::DestHttp()
{
    // Requests go straight to the server, whatever proxy the system or application has set.
    m_manager.setProxy(QNetworkProxy::NoProxy);
    // HttpReplyPtr disposes of the replies; deletion by the manager as well would free them twice.
    m_manager.setAutoDeleteReplies(false);
}

QCoro::Task<HttpAnswer> DestHttp::send(
    QByteArray verb, QUrl url, HeaderList headers, QByteArray body, std::chrono::milliseconds limit)
{
    // Set before the request goes out, so connecting and the TLS handshake count against the limit
    // too.
    const qint64 deadline = deadlineAfter(limit);
    HttpReplyPtr reply(m_manager.sendCustomRequest(requestOf(url, headers), verb, body));
    QByteArray received = co_await wholeBody(reply.get(), &deadline);
    HttpAnswer answer = answerOf(*reply, std::move(received));
    // Drops the kept connections, so the next request starts on a fresh one and not on one the
    // server may have closed meanwhile.
    m_manager.clearConnectionCache();
    co_return answer;
}

QCoro::Task<HttpAnswer> DestHttp::sendFile(QByteArray verb, QUrl url, HeaderList headers, QString file, qint64 from,
    qint64 to, SentBytes sent, std::chrono::milliseconds limit)
{
    auto window = std::make_unique<FileWindow>(file, from, to);
    if (!window->openWindow())
        throw BackupDestError(BackupDestCode::build, tx(u"The backup file could not be read."_s));
    QNetworkRequest request = requestOf(url, headers);
    // The end is exclusive: from 100 to 250 declares 150 bytes.
    request.setHeader(QNetworkRequest::ContentLengthHeader, to - from);
    HttpReplyPtr reply(m_manager.sendCustomRequest(request, verb, window.get()));
    // The body lives as long as the reply that reads it.
    window.release()->setParent(reply.get());
    // Stays -1 while the body is still going out, and then holds its final byte count.
    qint64 bodyDone = -1;
    qint64 deadline = deadlineAfter(limit);
    QObject context;
    // With a limit of 60 s, progress at 30 s moves the deadline to 90 s. If the last byte is
    // reported at 70 s, the deadline moves once more, to 130 s, and then stays. wholeBody sees the
    // new value because the same signal wakes its wait.
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &context, [&](qint64 done, qint64 total) {
        if (sent && done > 0)
            sent(done);
        // Until the body is out every move restarts the wait; after it the
        // answer has `limit` in all.
        if (bodyDone < 0)
            deadline = deadlineAfter(limit);
        if (done == total && bodyDone < 0)
            bodyDone = done;
    });
    QByteArray received = co_await wholeBody(reply.get(), &deadline);
    HttpAnswer answer = answerOf(*reply, std::move(received));
    m_manager.clearConnectionCache();
    co_return answer;
}

QCoro::Task<HttpAnswer> DestHttp::download(QUrl url, HeaderList headers, QString file, qint64 knownSize,
    BackupProgress progress, std::chrono::milliseconds limit)
{
    HttpReplyPtr reply(m_manager.sendCustomRequest(requestOf(url, headers), "GET"));
    // Once this buffer is full Qt stops reading from the socket, so a slow disk slows the transfer
    // down and memory does not grow.
    reply->setReadBufferSize(kDownloadBuffer);
    // The status attribute turns valid when the head has arrived. A reply that ends without one
    // leaves the loop too, and throwIfFailed then raises it.
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
        if (!co_await replyStirred(reply.get(), deadlineAfter(limit))) {
            reply->abort();
            throw DestTransportError(TransportFailure::NoAnswer);
        }
    }
    throwIfFailed(*reply);
    // Decided before the file is opened, so an error status leaves an existing file untouched.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        const qint64 deadline = deadlineAfter(limit);
        QByteArray body = co_await wholeBody(reply.get(), &deadline);
        co_return answerOf(*reply, std::move(body));
    }
    HttpAnswer head = answerOf(*reply, {});
    const qint64 total = head.contentLength >= 0 ? head.contentLength : knownSize;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        localFileFailed();
    qint64 count = 0;
    for (;;) {
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty()) {
            if (out.write(chunk) != chunk.size())
                localFileFailed();
            count += chunk.size();
            if (progress)
                progress(count, total);
        }
        // The reply may finish with bytes still buffered, so both conditions are needed; otherwise
        // the tail of the file would be lost.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        // Each wait gets a new limit: a long download may take any time in all, but not stall for
        // longer than the limit.
        if (!co_await replyStirred(reply.get(), deadlineAfter(limit))) {
            reply->abort();
            throw DestTransportError(TransportFailure::NoAnswer);
        }
    }
    // A connection cut midway also ends the loop as finished, so the error has to be checked again
    // after the last bytes are written.
    throwIfFailed(*reply);
    // QFile buffers writes, so a full disk may show up only here.
    if (!out.flush())
        localFileFailed();
    m_manager.clearConnectionCache();
    co_return head;
}

} // namespace velkani
