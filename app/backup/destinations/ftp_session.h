#pragma once

// One FTP conversation: a control connection (upgraded to TLS by AUTH TLS
// unless the user switched TLS off), strictly one command at a time, and a
// passive data connection per transfer that always goes to the configured
// host, never to an address a reply names. Every failure is raised as the
// BackupDestError the user reads.

#include "app/backup/backup_destination.h"

#include <QObject>
#include <QSslSocket>
#include <QStringDecoder>

#include <memory>
#include <optional>

namespace velkani {

struct FtpSettings {
    QString host;
    int port = 21;
    QString user;
    // Never logged.
    QString password;
    bool tls = true;
};

struct FtpReply {
    int code = 0;
    QString text;
};

// Fires whenever something happens on a socket, so a coroutine can wait for
// "anything new" with a limit.
class FtpSocketWatch : public QObject {
    Q_OBJECT
public:
    explicit FtpSocketWatch(QSslSocket* socket);
Q_SIGNALS:
    void woke();
};

class FtpSession {
public:
    explicit FtpSession(FtpSettings settings);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    QCoro::Task<> open();
    QCoro::Task<FtpReply> cmd(QString line);
    // The bare names NLST gives for `folder` (empty: the login folder); a
    // folder the server refuses with 550 lists nothing.
    QCoro::Task<QStringList> names(QString folder);
    QCoro::Task<> store(QString path, QString file, std::function<void(qint64 sent)> progress);
    QCoro::Task<> retrieve(QString path, QString file, qint64 size, BackupProgress progress);
    // Says QUIT without awaiting the answer and drops the connection.
    QCoro::Task<> close();

    // The error a refusing reply stands for.
    static BackupDestError error(const FtpReply& reply);
    // Code and text of a reply's first line.
    static FtpReply replyLine(const QString& line);
    // The data port a 229 or 227 reply text names, else none.
    static std::optional<int> epsvPort(const QString& text);
    static std::optional<int> pasvPort(const QString& text);

private:
    QCoro::Task<> _connect(QSslSocket& socket);
    QCoro::Task<> _encrypt(QSslSocket& socket, std::chrono::milliseconds limit, bool dataConnection);
    QCoro::Task<QString> _line();
    QCoro::Task<FtpReply> _read();
    QCoro::Task<std::unique_ptr<QSslSocket>> _data(QString command);
    QCoro::Task<> _finished();
    std::unique_ptr<QSslSocket> _socket() const;
    std::optional<QByteArray> _takeLine();

    const FtpSettings m_settings;
    std::unique_ptr<QSslSocket> m_control;
    QByteArray m_pending;
    bool m_skipLineFeed = false;
};

} // namespace velkani
