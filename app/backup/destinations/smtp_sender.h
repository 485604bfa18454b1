#pragma once

// One e-mail sent through an SMTP server with libcurl's blocking client, on
// the worker pool: TLS from the first byte or a required STARTTLS (a server
// that offers neither is never sent the login), the login, the server's
// certificate checked against the CAs the app trusts, and a message of a
// plain-text body and at most one attachment streamed from a file. The
// outcome is curl's result with its description and the server's last
// reply code, for the caller to word.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>

namespace velkani {

struct SmtpServer {
    QString host;
    int port = 587;
    // TLS from the first byte; otherwise STARTTLS is required.
    bool implicitTls = false;
    QString user;
    QString password;
};

struct SmtpMessage {
    QString from;
    QString to;
    QString subject;
    QString body;
    // The file attached as application/octet-stream, under `attachmentName`.
    std::optional<QString> attachment;
    QString attachmentName;
};

struct SmtpOutcome {
    // A CURLcode; 0 when the server took the message.
    int code = 0;
    // curl's description of the failure (as a rule the server's reply).
    QString reason;
    // The server's last reply code, 0 when none came.
    long reply = 0;
};

// A failure of the mail client that no sentence words; its text is curl's
// result code only.
class SmtpFailure : public std::runtime_error {
public:
    explicit SmtpFailure(int code) : std::runtime_error("SmtpFailure " + std::to_string(code)), m_code(code) { }
    int code() const { return m_code; }

private:
    int m_code;
};

// Sends within `limit`, from connecting to the server's last reply.
QCoro::Task<SmtpOutcome> sendMail(SmtpServer server, SmtpMessage message, std::chrono::seconds limit);

} // namespace velkani
