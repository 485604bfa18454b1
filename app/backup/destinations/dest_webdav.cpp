/*
 * Keeps backups in a WebDAV folder, with one HTTP method per step and the outcome read from the
 * status. Requests with small bodies go through _req, which refuses a cleartext address, adds the
 * authorization and translates transport failures. upload and download stream files straight
 * through the HTTP client, so they attach the authorization themselves and depend on the cleartext
 * check having run first. An upload makes the folder, PUTs to a hidden temporary name and then
 * MOVEs that into place, so the steps cannot be reordered.
 */
#include "app/backup/destinations/dest_webdav.h"

#include "app/backup/backup_names.h"
#include "app/backup/destinations/xml_texts.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

constexpr auto kDavAnswerLimit = 60s;
// The whole file goes up in a single PUT, however large, hence an hour where other requests get a
// minute.
constexpr auto kDavPutAnswerLimit = 3600s;

const QByteArray kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                 "<d:getcontentlength/><d:getlastmodified/><d:resourcetype/></d:prop></d:propfind>";

QString davCertificateSentence()
{
    return tx(u"A secure connection to your server could not be made (its certificate was not accepted)."_s);
}

[[noreturn]] void davRequestFailed(const DestTransportError& error)
{
    // The sentences are matched by position, with the certificate failure last.
    throwTransportFailure(error,
        { tx(u"Could not reach your server. Check the address and the connection."_s),
            tx(u"Your server did not answer in time."_s), tx(u"The connection to your server was cut."_s),
            davCertificateSentence() });
}

[[noreturn]] void davUploadFailed(const DestTransportError& error)
{
    const QString cut = tx(u"The connection to your server was cut during the upload."_s);
    throwTransportFailure(
        error, { cut, tx(u"Your server stopped answering during the upload."_s), cut, davCertificateSentence() });
}

bool isLoopbackHost(const QString& host)
{
    // A name gives a null address here and is not looked up, so apart from localhost only a
    // literal loopback address counts.
    const QHostAddress address(host);
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback());
}

} // namespace

BackupDestError WebDavDestination::errorFor(int status)
{
    switch (status) {
    case 401:
    case 403:
        return BackupDestError(BackupDestCode::auth, tx(u"Your server did not accept the user name or password."_s));
    case 404:
        return BackupDestError(BackupDestCode::notFound, tx(u"That folder or backup is not on your server."_s));
    // The answer to MKCOL when the parent folder is missing; only the last folder of the path is
    // ever created.
    case 409:
        return BackupDestError(
            BackupDestCode::config, tx(u"The folder above the backup folder does not exist on your server."_s));
    case 413:
        return BackupDestError(BackupDestCode::tooLarge, tx(u"Your server does not accept files this large."_s));
    case 507:
        return BackupDestError(BackupDestCode::space, tx(u"Your server is out of space."_s));
    default:
        return BackupDestError(BackupDestCode::refused, tx(u"Your server refused the request (%1)."_s).arg(status));
    }
}

std::optional<QDateTime> WebDavDestination::httpDate(const QString& text)
{
    // Also folds the double space that the third form puts before a one-digit day, so "Nov  6"
    // matches the single "d" in its format.
    const QString simple = text.simplified();
    if (simple.isEmpty())
        return std::nullopt;
    // The C locale reads English day and month names whatever language the user has set.
    const QLocale c = QLocale::c();
    for (const QString& format :
        { u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s, u"dddd, dd-MMM-yy HH:mm:ss 'GMT'"_s, u"ddd MMM d HH:mm:ss yyyy"_s }) {
        QDateTime time = c.toDateTime(simple, format);
        // A two-digit year is read as 19xx: 24 comes out as 1924 and is moved to 2024, while 94
        // stays 1994.
        if (time.isValid()) {
            // Two-digit years of the old form name the nearest century.
            if (time.date().year() < 1970)
                time = time.addYears(100);
            // GMT is only literal text in the formats, so the parsed value counts as local time.
            // Its date and time are taken over as UTC without shifting the clock.
            return QDateTime(time.date(), time.time(), QTimeZone::utc());
        }
    }
    return std::nullopt;
}

std::vector<RemoteBackup> WebDavDestination::listed(const QByteArray& multistatus)
{
    std::vector<RemoteBackup> items;
    for (auto& entry :
        xmlRecords(multistatus, u"response"_s, { u"href"_s, u"getcontentlength"_s, u"getlastmodified"_s })) {
        const auto href = entry.find(u"href"_s);
        if (href == entry.end())
            continue;
        // The href may be a full URL or just a path; only its last segment, decoded, is used.
        // Skipping empty parts makes a trailing "/" harmless.
        const QStringList segments
            = QUrl(href->second.trimmed()).path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        // A listing of depth 1 also contains the folder itself, and this name test sorts out such
        // entries.
        if (segments.isEmpty() || !BackupNames::isOurs(segments.last()))
            continue;
        // A missing size becomes 0 and a missing or unreadable date becomes none, so the backup is
        // still listed.
        items.push_back(RemoteBackup { segments.last(), entry[u"getcontentlength"_s].trimmed().toLongLong(),
            httpDate(entry[u"getlastmodified"_s].trimmed()), std::nullopt });
    }
    return BackupNames::newestFirst(std::move(items));
}

void WebDavDestination::_refuseCleartext() const
{
    // Plain http is allowed only to this same machine, where the password does not cross a
    // network.
    if (m_folder.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0 && !isLoopbackHost(m_folder.host()))
        throw BackupDestError(
            BackupDestCode::config, tx(u"Use an https address: over http the password would travel in the clear."_s));
}

QUrl WebDavDestination::_file(const QString& name) const
{
    // Resolving replaces whatever follows the last "/" of the folder's path, so m_folder has to
    // end in "/" for the file to land inside it.
    return m_folder.resolved(QUrl::fromEncoded(QUrl::toPercentEncoding(name)));
}

QCoro::Task<HttpAnswer> WebDavDestination::_req(QByteArray method, QUrl uri, HeaderList headers, QByteArray body)
{
    // Stands before the authorization header is put together, so a refused address never receives
    // the password.
    _refuseCleartext();
    HeaderList all { { u"authorization"_s, m_authorization } };
    all.insert(all.end(), headers.begin(), headers.end());
    try {
        auto sending = m_http.send(method, uri, all, body, kDavAnswerLimit);
        HttpAnswer answer = co_await std::move(sending);
        co_return answer;
    } catch (const DestTransportError& error) {
        davRequestFailed(error);
    }
}

// Depth "0" asks about the folder alone, "1" about its direct contents too.
QCoro::Task<HttpAnswer> WebDavDestination::_propfind(QString depth)
{
    auto finding = _req("PROPFIND", m_folder,
        { { u"depth"_s, depth }, { u"content-type"_s, u"application/xml; charset=utf-8"_s } }, kPropfindBody);
    HttpAnswer answer = co_await std::move(finding);
    co_return answer;
}

QCoro::Task<> WebDavDestination::_ensureFolder()
{
    auto making = _req("MKCOL", m_folder);
    const HttpAnswer answer = co_await std::move(making);
    // 201 means the folder was created and 405 that something already exists at that address, so
    // calling this before each upload does no harm.
    if (answer.status != 201 && answer.status != 405)
        throw errorFor(answer.status);
}

QCoro::Task<> WebDavDestination::check()
{
    auto finding = _propfind(u"0"_s);
    const HttpAnswer answer = co_await std::move(finding);
    if (answer.status == 207)
        co_return;
    // Only a missing folder leads on to creating it; other refusals are reported as they are.
    if (answer.status != 404)
        throw errorFor(answer.status);
    auto making = _ensureFolder();
    co_await std::move(making);
}

QCoro::Task<std::vector<RemoteBackup>> WebDavDestination::list()
{
    auto finding = _propfind(u"1"_s);
    const HttpAnswer answer = co_await std::move(finding);
    // A folder that does not exist yet holds no backups; the next upload creates it.
    if (answer.status == 404)
        co_return std::vector<RemoteBackup> {};
    if (answer.status != 207)
        throw errorFor(answer.status);
    std::vector<RemoteBackup> items = listed(answer.body);
    co_return items;
}

QCoro::Task<> WebDavDestination::upload(QString file, QString name, BackupProgress progress)
{
    // Besides making the folder, this passes through _req and so runs the cleartext check before
    // the PUT below, which does not run it itself.
    auto making = _ensureFolder();
    co_await std::move(making);
    const qint64 size = QFileInfo(file).size();
    const QUrl temp = _file(u'.' + name + u".part"_s);
    SentBytes sent = [progress, size](qint64 bytes) {
        if (progress)
            progress(bytes, size);
    };
    HttpAnswer put;
    try {
        auto putting = m_http.sendFile("PUT", temp,
            { { u"authorization"_s, m_authorization }, { u"content-type"_s, u"application/octet-stream"_s } }, file, 0,
            size, sent, kDavPutAnswerLimit);
        put = co_await std::move(putting);
    } catch (const DestTransportError& error) {
        davUploadFailed(error);
    }
    // 204 is the usual answer when the PUT replaced an existing file, such as a part left by an
    // earlier attempt.
    if (put.status != 200 && put.status != 201 && put.status != 204)
        throw errorFor(put.status);

    // With overwrite set to F the server must refuse the move when the target exists, so a stored
    // backup is not replaced. The refusal, normally 412, ends in errorFor below.
    auto moving = _req("MOVE", temp,
        { { u"destination"_s, QString::fromLatin1(_file(name).toEncoded()) }, { u"overwrite"_s, u"F"_s } });
    const HttpAnswer moved = co_await std::move(moving);
    if (moved.status == 201 || moved.status == 204)
        co_return;
    // The temporary file is of no use after a refused move. Only a failed request is caught and
    // logged; the status of the answer is not examined.
    try {
        auto cleaning = _req("DELETE", temp);
        co_await std::move(cleaning);
    } catch (const BackupDestError& error) {
        // The refused MOVE is what the user needs to hear about.
        EventLog::instance().log(u"backup", u"webdav_part_left", Json { { "code", error.code().toStdString() } });
    }
    throw errorFor(moved.status);
}

QCoro::Task<> WebDavDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    // Needed here because the request does not go through _req, yet carries the same
    // authorization.
    _refuseCleartext();
    HttpAnswer answer;
    try {
        auto fetching = m_http.download(
            _file(item.name), { { u"authorization"_s, m_authorization } }, file, item.size, progress, kDavAnswerLimit);
        answer = co_await std::move(fetching);
    } catch (const DestTransportError&) {
        throw BackupDestError(
            BackupDestCode::network, tx(u"The connection to your server was cut during the download."_s));
    }
    if (answer.status != 200)
        throw errorFor(answer.status);
}

QCoro::Task<> WebDavDestination::remove(RemoteBackup item)
{
    if (!BackupNames::isOurs(item.name))
        co_return;
    auto deleting = _req("DELETE", _file(item.name));
    const HttpAnswer answer = co_await std::move(deleting);
    // A 404 counts as success, since the backup is gone either way.
    if (answer.status != 200 && answer.status != 204 && answer.status != 404)
        throw errorFor(answer.status);
}

} // namespace velkani
