#include "app/backup/destinations/smtp_sender.h"

#include "app/util/worker.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

void append(ListPtr& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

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

SmtpOutcome sendBlocking(
    const SmtpServer& server, const SmtpMessage& message, const QByteArray& cas, std::chrono::seconds limit)
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready)
        return SmtpOutcome { CURLE_FAILED_INIT, u"curl could not start"_s, 0 };
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return SmtpOutcome { CURLE_FAILED_INIT, u"curl could not start"_s, 0 };
    CURL* e = easy.get();
    char errors[CURL_ERROR_SIZE] = {};

    const QByteArray url = (server.implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(server.host) + ':'
        + QByteArray::number(server.port);
    const QByteArray user = server.user.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const QByteArray from = '<' + address(message.from) + '>';
    const QByteArray to = address(message.to);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob caBlob { const_cast<char*>(cas.constData()), size_t(cas.size()), CURL_BLOB_NOCOPY };
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &caBlob);
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.constData());
    ListPtr recipients;
    append(recipients, '<' + to + '>');
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(e, CURLOPT_TIMEOUT, long(limit.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);

    ListPtr headers;
    append(headers, "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8());
    append(headers, "From: " + address(message.from));
    append(headers, "To: " + to);
    append(headers, "Subject: " + headerText(message.subject));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    const std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(e));
    // Lines of a mail end in CRLF.
    const QByteArray body = message.body.toUtf8().replace("\n", "\r\n");
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    const QByteArray path = message.attachment.value_or(QString()).toLocal8Bit();
    const QByteArray name = headerText(message.attachmentName);
    if (message.attachment) {
        curl_mimepart* file = curl_mime_addpart(mime.get());
        curl_mime_filedata(file, path.constData());
        curl_mime_filename(file, name.constData());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());

    SmtpOutcome outcome;
    outcome.code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &outcome.reply);
    if (outcome.code != CURLE_OK)
        outcome.reason = QString::fromUtf8(errors[0] ? errors : curl_easy_strerror(CURLcode(outcome.code)));
    return outcome;
}

} // namespace

QCoro::Task<SmtpOutcome> sendMail(SmtpServer server, SmtpMessage message, std::chrono::seconds limit)
{
    QByteArray cas = trustedCas();
    auto sending = runOnWorker([server = std::move(server), message = std::move(message), cas = std::move(cas), limit] {
        return sendBlocking(server, message, cas, limit);
    });
    co_return co_await std::move(sending);
}

} // namespace velkani
