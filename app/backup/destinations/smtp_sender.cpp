#include "app/backup/destinations/smtp_sender.h"

#include "app/backup/destinations/smtp_module.h"
#include "app/diag/event_log.h"
#include "app/util/beside_app_library.h"
#include "app/util/main_thread.h"
#include "app/util/worker.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A header value in RFC 2047's encoded form when it is not plain ASCII.
QByteArray headerText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    return plain ? utf8 : "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

// The CAs the app trusts, in PEM, so curl checks the server against the
// same store as every other place: the system's (Qt loads those on demand,
// so the default configuration alone may list none) and any added to the
// default configuration.
QByteArray trustedCas()
{
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate& added : QSslConfiguration::defaultConfiguration().caCertificates()) {
        if (!cas.contains(added))
            cas.append(added);
    }
    QByteArray pem;
    for (const QSslCertificate& ca : cas)
        pem += ca.toPem();
    return pem;
}

// Only the address goes on the envelope and in the headers.
QByteArray address(const QString& text)
{
    QByteArray bytes = text.trimmed().toUtf8();
    bytes.replace('\r', "").replace('\n', "");
    return bytes;
}

// The mail module's table; null when it could not be loaded, the failure
// logged once.
const SmtpTable* mailModule()
{
    return moduleTableOnce<SmtpTable>(kSmtpModuleFileName, kSmtpModuleEnv, kSmtpEntry, [](QString error) {
        onMainThread([error] {
            EventLog::instance().log(u"backup", u"smtp_module_missing", Json { { "error", error.toStdString() } });
        });
    });
}

SmtpRequest requestOf(const SmtpServer& server, const SmtpMessage& message, QByteArray cas, std::chrono::seconds limit)
{
    SmtpRequest request;
    request.url = ((server.implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(server.host) + ':'
        + QByteArray::number(server.port))
                      .toStdString();
    request.user = server.user.toStdString();
    request.password = server.password.toStdString();
    const QByteArray to = address(message.to);
    request.mailFrom = ('<' + address(message.from) + '>').toStdString();
    request.mailTo = ('<' + to + '>').toStdString();
    request.headers = {
        ("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8()).toStdString(),
        ("From: " + address(message.from)).toStdString(),
        ("To: " + to).toStdString(),
        ("Subject: " + headerText(message.subject)).toStdString(),
    };
    // Lines of a mail end in CRLF.
    request.body = message.body.toUtf8().replace("\n", "\r\n").toStdString();
    request.hasAttachment = message.attachment.has_value();
    request.attachmentPath = message.attachment.value_or(QString()).toLocal8Bit().toStdString();
    request.attachmentName = headerText(message.attachmentName).toStdString();
    request.cas = cas.toStdString();
    request.timeoutSeconds = long(limit.count());
    return request;
}

SmtpOutcome sendBlocking(const SmtpRequest& request)
{
    const SmtpTable* module = mailModule();
    if (!module)
        return SmtpOutcome { CURLE_FAILED_INIT, u"the mail client could not be loaded"_s, 0 };
    const SmtpResult result = module->send(request);
    return SmtpOutcome { result.code, QString::fromStdString(result.reason), result.reply };
}

} // namespace

QCoro::Task<SmtpOutcome> sendMail(SmtpServer server, SmtpMessage message, std::chrono::seconds limit)
{
    auto sending
        = runOnWorker([request = requestOf(server, message, trustedCas(), limit)] { return sendBlocking(request); });
    co_return co_await std::move(sending);
}

} // namespace velkani
