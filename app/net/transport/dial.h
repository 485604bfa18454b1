#pragma once

// Opening one socket to one literal address: plain TCP, or TLS with the
// certificate checked for a given host name (also sent as the server name
// indication). Failures are NetErrors with the transport layer's texts.

#include "app/net/transport/pending.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslSocket>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace velkani {

// Certificates trusted for TLS besides the system's. Empty in production;
// tests put their throwaway CA here.
struct TlsTrust {
    QList<QSslCertificate> extraCa;
};

struct DialTarget {
    QHostAddress address;
    quint16 port = 0;
    QString peerName; // host name for the certificate check and SNI
    bool tls = true;
};

// TCP and TLS as one step, abandoned after `limit`.
QCoro::Task<SocketPtr> dialDirect(
    DialTarget target, TlsTrust trust, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel);
// TCP (abandoned after `limit`), then TLS on it (abandoned after `limit`).
QCoro::Task<SocketPtr> dialStaged(
    DialTarget target, TlsTrust trust, std::chrono::milliseconds limit, std::shared_ptr<Cancel> cancel);

// The transport text of a socket error (TLS errors carry `tlsReason`).
NetError socketError(QAbstractSocket::SocketError error, const QString& tlsReason = {});

} // namespace velkani
