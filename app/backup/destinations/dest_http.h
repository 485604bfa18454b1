#pragma once

// The HTTP layer of the backup places that speak HTTP (S3, WebDAV): one
// network access manager per destination, any verb, bodies buffered or
// streamed from a file range, downloads written chunk by chunk, and every
// limit timed on the app clock. A failure below HTTP is raised as a
// DestTransportError of one of four classes, which each destination words
// itself; an HTTP status, whatever it is, comes back as an answer.

#include "app/backup/backup_destination.h"
#include "app/backup/destinations/sigv4.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>

namespace velkani {

enum class TransportFailure {
    CannotConnect, // name, refusal, reset, unreachable network
    NoAnswer, // the time limit ran out
    Cut, // closed before the whole answer, or an answer that cannot be read
    Certificate, // the TLS handshake failed
};

class DestTransportError : public std::exception {
public:
    explicit DestTransportError(TransportFailure failure) : m_failure(failure) { }
    TransportFailure failure() const { return m_failure; }
    const char* what() const noexcept override { return "DestTransportError"; }

private:
    TransportFailure m_failure;
};

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    // The answer's headers, names lower-cased.
    HeaderList headers;
    // -1 when the answer gave none.
    qint64 contentLength = -1;

    QString header(const QString& name) const;
};

// Called with the bytes of the body sent so far.
using SentBytes = std::function<void(qint64 sent)>;

class DestHttp {
public:
    DestHttp();

    // One buffered request; the whole answer must arrive within `limit`.
    QCoro::Task<HttpAnswer> send(
        QByteArray verb, QUrl url, HeaderList headers, QByteArray body, std::chrono::milliseconds limit);
    // The body is bytes [from, to) of `file`, streamed; the answer must come
    // within `limit` after the body went out.
    QCoro::Task<HttpAnswer> sendFile(QByteArray verb, QUrl url, HeaderList headers, QString file, qint64 from,
        qint64 to, SentBytes sent, std::chrono::milliseconds limit);
    // A GET whose head must come within `limit` (and each later chunk too).
    // A 200 body is written into `file`, replacing it, with progress against
    // the content length, else `knownSize`; any other status is answered
    // with its body read.
    QCoro::Task<HttpAnswer> download(QUrl url, HeaderList headers, QString file, qint64 knownSize,
        BackupProgress progress, std::chrono::milliseconds limit);

private:
    QNetworkAccessManager m_manager;
};

// The "network" sentences one destination words the four failure classes
// with, in one place of its work.
struct TransportWords {
    QString cannotConnect;
    QString noAnswer;
    QString cut;
    QString certificate;
};
[[noreturn]] void throwTransportFailure(const DestTransportError& error, const TransportWords& words);

// The sentence of a local file that cannot be read or written.
[[noreturn]] void localFileFailed();

} // namespace velkani
