/*
 * Mails each backup as an attachment through the user's SMTP server. Both the test mail and the
 * backup mail go through one sending step, which logs a failure and turns the curl code and server
 * reply into an error in the user's words. Since nothing can be read back from a mailbox, listing
 * gives an empty result, removing does nothing and downloading fails with instructions.
 */
#include "app/backup/destinations/dest_email.h"

#include "app/backup/backup_names.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"

#include <QFileInfo>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// Groups the curl codes for a failed handshake, certificate or cipher. CURLE_USE_SSL_FAILED is not
// among them, because a server that offers no TLS gets its own sentence in fail.
bool isTlsFailure(int code)
{
    return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CERTPROBLEM
        || code == CURLE_SSL_CIPHER || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR
        || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

// The failure of a send in the user's words, tested in this order: the
// login, the missing secure connection, the server's refusal, the network.
// A TLS failure of the test mail and anything unforeseen are passed on.
[[noreturn]] void fail(const SmtpOutcome& outcome, bool backup)
{
    const int code = outcome.code;
    // Tested before the reply code because a rejected login also comes with a reply such as 535;
    // the other way round it would be reported as a refused message instead of a password problem.
    if (code == CURLE_LOGIN_DENIED || code == CURLE_AUTH_ERROR)
        throw BackupDestError(BackupDestCode::auth,
            tx(u"Your mail server did not accept the address or password. Many providers need an app password for "
               u"this (Gmail: Google Account \u2192 Security \u2192 App passwords)."_s));
    if (code == CURLE_USE_SSL_FAILED)
        throw BackupDestError(
            BackupDestCode::config, tx(u"Your mail server does not offer a secure connection, so nothing was sent."_s));
    // SMTP replies from 400 up are refusals, temporary in the 400s and permanent in the 500s. Both
    // are reported alike, with the server's own reason.
    if (outcome.reply >= 400)
        throw BackupDestError(BackupDestCode::refused,
            (backup ? tx(u"Your mail server refused the backup (%1)."_s)
                    : tx(u"Your mail server refused the message (%1)."_s))
                .arg(outcome.reason));
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
        throw BackupDestError(
            BackupDestCode::network, tx(u"Could not reach your mail server. Check its address and port."_s));
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw BackupDestError(BackupDestCode::network, tx(u"Your mail server did not answer in time."_s));
    // Only a backup gets this sentence. For the test mail the raw code goes out as SmtpFailure
    // below, so the caller can still see which TLS failure it was.
    if (isTlsFailure(code) && backup)
        throw BackupDestError(
            BackupDestCode::network, tx(u"A secure connection to your mail server could not be made."_s));
    throw SmtpFailure(code);
}

} // namespace

// Awaits the mail and returns normally only on CURLE_OK. The backup flag changes the wording and
// the treatment of TLS failures, not the sending.
QCoro::Task<> EmailDestination::_send(SmtpMessage message, std::chrono::seconds limit, bool backup)
{
    auto sending = sendMail(m_settings.server, std::move(message), limit);
    const SmtpOutcome outcome = co_await std::move(sending);
    if (outcome.code == CURLE_OK)
        co_return;
    // Logged before fail throws, and only with the two codes: the address and the server's text
    // stay out of the log.
    EventLog::instance().log(u"backup", u"email_fail", Json { { "curl", outcome.code }, { "reply", outcome.reply } });
    fail(outcome, backup);
}

// The test mail carries no attachment and gets the shorter limit, 45 seconds against 300 for a
// backup.
QCoro::Task<> EmailDestination::check()
{
    SmtpMessage message { m_settings.server.user, m_settings.to, tx(u"Velkani can send your backups here"_s),
        tx(u"This address will receive your encrypted Velkani backups. Only your 12 words can open them."_s),
        std::nullopt, QString() };
    auto sending = _send(std::move(message), kCheckLimit, false);
    co_await std::move(sending);
}

QCoro::Task<std::vector<RemoteBackup>> EmailDestination::list()
{
    co_return std::vector<RemoteBackup> {};
}

QCoro::Task<> EmailDestination::upload(QString file, QString name, BackupProgress progress)
{
    const qint64 size = QFileInfo(file).size();
    // The limit itself still passes: 18874368 bytes are sent, one more is refused before any
    // connection is made.
    if (size > kMaxBytes) {
        // Rounded up, so a backup just over the limit never reads as the limit.
        const qint64 megabytes = (size + kMegabyte - 1) / kMegabyte;
        throw BackupDestError(BackupDestCode::tooLarge,
            tx(u"This backup is %1 MB; email carries at most %2 MB."_s)
                .arg(QString::number(megabytes), QString::number(kMaxBytes / kMegabyte)));
    }
    const std::optional<QDateTime> time = BackupNames::timeOf(name);
    // The subject shows the time in the user's zone; a name with no readable time is used as it
    // is.
    const QString when = time ? time->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : name;
    SmtpMessage message { m_settings.server.user, m_settings.to, tx(u"Velkani backup \u00b7 "_s) + when,
        tx(u"Your encrypted Velkani backup is attached. Only your 12 words can open it.\n\nTo restore: open Velkani "
           u"on any device, enter your 12 words, choose \"A backup file\", and pick this attachment."_s),
        file, name };
    // Progress has just two steps, nothing and everything. A failed send throws before the second,
    // so a full report means the server accepted the mail.
    if (progress)
        progress(0, size);
    auto sending = _send(std::move(message), kSendLimit, true);
    co_await std::move(sending);
    if (progress)
        progress(size, size);
}

QCoro::Task<> EmailDestination::download(RemoteBackup, QString, BackupProgress)
{
    throw BackupDestError(BackupDestCode::config,
        tx(u"A backup sent by email is restored from the attachment: save it, then choose \"A backup file\"."_s));
    // Never reached, but it makes this function a coroutine, so the error above surfaces when the
    // task is awaited rather than being thrown at the call.
    co_return;
}

QCoro::Task<> EmailDestination::remove(RemoteBackup)
{
    co_return;
}

} // namespace velkani
