#pragma once

// python3-aiosmtpd on a free loopback port as a child of the test (the
// script tests/backup/servers/smtp_test_server.py): STARTTLS required, no
// STARTTLS at all, or TLS from the first byte, with a certificate of a test
// CA made at start, one login, and every login attempt and message kept.

#include "app/util/json.h"

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace velkani::test {

class SmtpTestServer {
public:
    static constexpr const char16_t* kUser = u"backup@mail.test";
    static constexpr const char16_t* kPassword = u"app-p\u00e4ss";

    enum class Mode { starttls, plain, implicit };
    // An empty error text on success.
    QString start(Mode mode);
    ~SmtpTestServer();

    int port() const { return m_port; }
    QSslCertificate caCertificate() const;
    // Every login attempt and message so far, oldest first, as the script
    // wrote them.
    std::vector<Json> events() const;
    // The raw message of a "message" event.
    static QByteArray messageOf(const Json& event);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

} // namespace velkani::test
