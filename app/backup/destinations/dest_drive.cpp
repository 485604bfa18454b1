/*
 * Keeps backups in one Google Drive folder, speaking to the REST API through coroutines. Listing
 * and uploading first resolve the folder's id, which is cached in the object after the first
 * success; downloading and removing work from the file id that listing put into each item. An
 * upload opens a session, then sends the file in chunks and lets the server's answers decide the
 * next offset. HTTP refusals become user-facing errors in one shared mapping, while transport
 * failures are translated separately.
 */
#include "app/backup/destinations/dest_drive.h"

#include "app/backup/backup_names.h"
#include "app/backup/backup_texts.h"
#include "app/backup/destinations/google_drive_auth.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

constexpr auto kDriveAnswerLimit = 60s;
constexpr auto kDriveChunkAnswerLimit = 300s;
const QString kFolderType = u"application/vnd.google-apps.folder"_s;

QString driveName()
{
    return BackupTexts::kDriveName.toString();
}

BackupDestError signInAgain()
{
    return BackupDestError(BackupDestCode::auth,
        tx(u"%1 needs you to sign in again. Open Back-up & Restore and tap %1."_s).arg(driveName()));
}

// Being [[noreturn]], it lets a coroutine that yields a value end its catch block here without a
// co_return.
[[noreturn]] void driveRequestFailed(const DestTransportError& error)
{
    throwTransportFailure(error,
        { tx(u"Could not reach %1. Check the connection."_s).arg(driveName()),
            tx(u"%1 did not answer in time."_s).arg(driveName()),
            tx(u"The connection to %1 was cut."_s).arg(driveName()),
            tx(u"Could not reach %1. Check the connection."_s).arg(driveName()) });
}

// Every value percent-encoded whole, so quotes, "=" and "&" in a Drive
// query stay inside their parameter.
QUrl withQuery(QUrl url, const std::vector<std::pair<QString, QString>>& items)
{
    QStringList pairs;
    for (const auto& [key, value] : items)
        pairs.append(key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    return url;
}

// Gives an empty string for a missing key, a value that is not a string, or an object that is not
// one, so callers test for emptiness instead of catching JSON exceptions.
QString textIn(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string() ? qstr(object[key].get<std::string>())
                                                                                 : QString();
}

} // namespace

DriveDestination::DriveDestination()
    : m_api(u"https://www.googleapis.com/drive/v3/"_s), m_upload(u"https://www.googleapis.com/upload/drive/v3/"_s)
{
}

// Backslashes must be doubled before quotes are escaped. "it's" becomes "it\'s"; in the opposite
// order the new backslash would itself be doubled and the quote would end the literal early.
// Percent-encoding comes later, in withQuery.
QString DriveDestination::_q(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'\'', u"\\'"_s);
    return escaped;
}

// The header names an inclusive last byte, hence the added one: "bytes=0-8388607" gives 8388608,
// which is directly the offset of the next chunk.
qint64 DriveDestination::_rangeEnd(const std::optional<QString>& range)
{
    static const QRegularExpression pattern(uR"(bytes=0-(\d+))"_s);
    const QRegularExpressionMatch match = range ? pattern.match(*range) : QRegularExpressionMatch();
    return match.hasMatch() ? match.captured(1).toLongLong() + 1 : 0;
}

QString DriveDestination::contentRange(qint64 offset, qint64 size)
{
    if (size == 0)
        return u"bytes */0"_s;
    const qint64 end = std::min(offset + kChunkSize, size);
    return u"bytes %1-%2/%3"_s.arg(offset).arg(end - 1).arg(size);
}

// The order matters because Drive answers 403 for several different causes: the reason in the body
// is tried before the general fallback. A 403 with "storageQuotaExceeded" becomes a space error, a
// 403 with an unlisted reason a plain refusal, and a 503 a network error. The reason is picked out
// by pattern rather than by parsing, so a body that is not JSON just gives an empty reason.
BackupDestError DriveDestination::_error(int status, const QByteArray& body)
{
    static const QRegularExpression reasonPattern(uR"re("reason"\s*:\s*"([^"]*)")re"_s);
    const QString reason = reasonPattern.match(QString::fromUtf8(body)).captured(1);
    if (status == 401)
        return signInAgain();
    if (reason == u"storageQuotaExceeded" || reason == u"quotaExceeded")
        return BackupDestError(BackupDestCode::space, tx(u"Your %1 is full."_s).arg(driveName()));
    if (status == 403 && (reason == u"insufficientPermissions" || reason == u"appNotAuthorizedToFile"))
        return BackupDestError(BackupDestCode::auth,
            tx(u"Velkani is not allowed into your %1 any more. Tap %1 to allow it again."_s).arg(driveName()));
    if (status == 404)
        return BackupDestError(
            BackupDestCode::notFound, tx(u"That backup is not in your %1 any more."_s).arg(driveName()));
    if (status == 429 || reason == u"rateLimitExceeded" || reason == u"userRateLimitExceeded")
        return BackupDestError(BackupDestCode::refused,
            tx(u"%1 asked us to slow down. The backup is tried again later."_s).arg(driveName()));
    return BackupDestError(status < 500 ? BackupDestCode::refused : BackupDestCode::network,
        tx(u"%1 refused the request (%2)."_s).arg(driveName(), QString::number(status)));
}

// Turns missing account headers into the sign-in error. Requests await this first, so nothing is
// sent without an account.
QCoro::Task<HeaderList> DriveDestination::_auth()
{
    auto asking = GoogleDriveAuth::headers();
    std::optional<HeaderList> headers = co_await std::move(asking);
    if (!headers)
        throw signInAgain();
    co_return std::move(*headers);
}

// Returns the answer whatever its HTTP status; each caller must check the status itself. Only
// transport failures are thrown from the sending step, already translated into the user's words.
QCoro::Task<HttpAnswer> DriveDestination::_req(QByteArray method, QUrl url, HeaderList extra, std::optional<Json> json)
{
    auto authorising = _auth();
    HeaderList headers = co_await std::move(authorising);
    headers.insert(headers.end(), extra.begin(), extra.end());
    QByteArray body;
    if (json) {
        headers.emplace_back(u"content-type"_s, u"application/json; charset=UTF-8"_s);
        body = QByteArray::fromStdString(json->dump());
    }
    try {
        auto sending = m_http.send(std::move(method), std::move(url), std::move(headers), std::move(body),
            std::chrono::duration_cast<std::chrono::milliseconds>(kDriveAnswerLimit));
        // The await has to happen inside the try block; returning the task unawaited would let its
        // exception escape the translation below.
        co_return co_await std::move(sending);
    } catch (const DestTransportError& error) {
        driveRequestFailed(error);
    }
}

// Finds the backup folder or creates it, so even a check or a listing may create it. The id is
// then reused for the life of this object.
QCoro::Task<QString> DriveDestination::_folder()
{
    if (m_folderId) {
        // A copy: QCoro would move the cached id out of a plain `co_return *m_folderId;`.
        const QString id = *m_folderId;
        co_return id;
    }
    const QString folderName = BackupTexts::kBackupsFolder.toString();
    auto finding = _req("GET",
        withQuery(m_api.resolved(QUrl(u"files"_s)),
            { { u"q"_s,
                  u"name = '"_s + _q(folderName) + u"' and mimeType = '"_s + kFolderType + u"' and trashed = false"_s },
                { u"fields"_s, u"files(id,name)"_s }, { u"spaces"_s, u"drive"_s } }));
    const HttpAnswer found = co_await std::move(finding);
    if (found.status != 200)
        throw _error(found.status, found.body);
    const Json files = parseJson(found.body).value("files", Json::array());
    // Drive allows several folders with the same name; the first one in the answer is taken. An
    // empty result leads to the creation below.
    QString id = files.is_array() && !files.empty() ? textIn(files[0], "id") : QString();
    if (id.isEmpty()) {
        auto making = _req("POST", withQuery(m_api.resolved(QUrl(u"files"_s)), { { u"fields"_s, u"id"_s } }), {},
            Json { { "name", folderName.toStdString() }, { "mimeType", kFolderType.toStdString() } });
        const HttpAnswer made = co_await std::move(making);
        if (made.status != 200)
            throw _error(made.status, made.body);
        id = textIn(parseJson(made.body), "id");
    }
    m_folderId = id;
    co_return id;
}

// Succeeds when the account works and the folder can be found or made; no test file is written.
QCoro::Task<> DriveDestination::check()
{
    auto finding = _folder();
    co_await std::move(finding);
}

QCoro::Task<std::vector<RemoteBackup>> DriveDestination::list()
{
    auto finding = _folder();
    const QString folder = co_await std::move(finding);
    std::vector<RemoteBackup> items;
    std::optional<QString> page;
    // The first request has no page token, so the loop runs before testing for one. With at most
    // 100 files a page, 250 files need at least three requests. The "fields" filter must keep
    // naming nextPageToken, or Drive would leave it out and the listing would stop after one page.
    do {
        std::vector<std::pair<QString, QString>> query {
            { u"q"_s, u"'"_s + _q(folder) + u"' in parents and trashed = false"_s },
            { u"fields"_s, u"nextPageToken,files(id,name,size,createdTime)"_s }, { u"pageSize"_s, u"100"_s }
        };
        if (page)
            query.emplace_back(u"pageToken"_s, *page);
        auto listing = _req("GET", withQuery(m_api.resolved(QUrl(u"files"_s)), query));
        const HttpAnswer answer = co_await std::move(listing);
        if (answer.status != 200)
            throw _error(answer.status, answer.body);
        const Json listed = parseJson(answer.body);
        for (const Json& entry : listed.value("files", Json::array())) {
            const QString name = textIn(entry, "name");
            // The folder may hold files the user put there; they are left out of the listing.
            if (!BackupNames::isOurs(name))
                continue;
            bool sized = false;
            // Drive sends the size as a JSON string, so it is read as text and converted; an
            // absent or unreadable one counts as 0.
            const qint64 size = textIn(entry, "size").toLongLong(&sized);
            const QDateTime created = QDateTime::fromString(textIn(entry, "createdTime"), Qt::ISODateWithMs);
            items.push_back(RemoteBackup { name, sized ? size : 0,
                created.isValid() ? std::optional(created) : std::nullopt, textIn(entry, "id") });
        }
        const QString next = textIn(listed, "nextPageToken");
        page = next.isEmpty() ? std::nullopt : std::optional(next);
    } while (page);
    // Sorted only after the last page, so the order holds across pages.
    co_return BackupNames::newestFirst(std::move(items));
}

// Announces the name, parent folder and full size before any content is sent. The session's
// address comes back in the "location" header, not in the body, and the chunks cannot be sent
// without it.
QCoro::Task<QUrl> DriveDestination::_startSession(QString folder, QString name, qint64 size)
{
    auto starting = _req("POST",
        withQuery(
            m_upload.resolved(QUrl(u"files"_s)), { { u"uploadType"_s, u"resumable"_s }, { u"fields"_s, u"id"_s } }),
        { { u"x-upload-content-type"_s, u"application/octet-stream"_s },
            { u"x-upload-content-length"_s, QString::number(size) } },
        Json { { "name", name.toStdString() }, { "parents", Json::array({ folder.toStdString() }) } });
    const HttpAnswer started = co_await std::move(starting);
    if (started.status != 200)
        throw _error(started.status, started.body);
    const QString location = started.header(u"location"_s);
    if (location.isEmpty())
        throw BackupDestError(BackupDestCode::refused, tx(u"%1 did not open an upload."_s).arg(driveName()));
    co_return QUrl(location);
}

QCoro::Task<qint64> DriveDestination::_resumeAt(QUrl session, qint64 size)
{
    auto asking = _req("PUT", session,
        { { u"content-range"_s, u"bytes */"_s + QString::number(size) }, { u"content-length"_s, u"0"_s } });
    const HttpAnswer answer = co_await std::move(asking);
    if (answer.status == 200 || answer.status == 201)
        co_return size;
    if (answer.status == 308) {
        const QString range = answer.header(u"range"_s);
        co_return _rangeEnd(range.isEmpty() ? std::nullopt : std::optional(range));
    }
    throw _error(answer.status, answer.body);
}

// Sends one chunk per round and sorts the answer into four outcomes: finished, continue, give up,
// or wait and resume. The offset moves only on the server's word, never by assuming that a sent
// chunk arrived.
QCoro::Task<> DriveDestination::upload(QString file, QString name, BackupProgress progress)
{
    auto finding = _folder();
    const QString folder = co_await std::move(finding);
    const qint64 size = QFileInfo(file).size();
    auto starting = _startSession(folder, name, size);
    const QUrl session = co_await std::move(starting);
    qint64 offset = 0;
    int failures = 0;
    bool first = true;
    // The second condition gives an empty file its one request; otherwise the loop would end
    // without sending anything.
    while (offset < size || (first && size == 0)) {
        first = false;
        const qint64 end = std::min(offset + kChunkSize, size);
        // Headers are asked for again for each chunk, so a long upload does not depend on the ones
        // it started with.
        auto authorising = _auth();
        HeaderList headers = co_await std::move(authorising);
        headers.emplace_back(u"content-range"_s, contentRange(offset, size));
        // Stays empty when the transport fails. The swallowed exception then takes the same retry
        // path as a server error.
        std::optional<HttpAnswer> answer;
        try {
            auto sending = m_http.sendFile("PUT", session, std::move(headers), file, offset, end, {},
                std::chrono::duration_cast<std::chrono::milliseconds>(kDriveChunkAnswerLimit));
            answer = co_await std::move(sending);
        } catch (const DestTransportError&) {
        }
        if (answer && (answer->status == 200 || answer->status == 201)) {
            if (progress)
                progress(size, size);
            co_return;
        }
        // The server may have kept less than was sent, so the next chunk starts where its range
        // ends. Progress clears the failure count, which makes the limit one of failures in a row.
        if (answer && answer->status == 308) {
            const QString range = answer->header(u"range"_s);
            offset = _rangeEnd(range.isEmpty() ? std::nullopt : std::optional(range));
            failures = 0;
            if (progress)
                progress(offset, size);
            continue;
        }
        // Must come before the general refusal: a 404 here means the upload session is gone, while
        // _error would report a missing backup.
        if (answer && answer->status == 404)
            throw BackupDestError(
                BackupDestCode::network, tx(u"%1 dropped the upload. It is tried again later."_s).arg(driveName()));
        // Other answers below 500 would not change on a retry, so they end the upload at once.
        if (answer && answer->status < 500)
            throw _error(answer->status, answer->body);
        // A server failure or a failed request: wait, ask the session how
        // far it got, and go on from there.
        ++failures;
        // With a limit of 4, four failures in a row are retried and the fifth ends the upload.
        if (failures > kChunkFailures) {
            if (answer)
                throw _error(answer->status, answer->body);
            throw BackupDestError(BackupDestCode::network,
                tx(u"The upload to %1 kept failing. It is tried again later."_s).arg(driveName()));
        }
        // The wait doubles each time: 4, 8, 16 and 32 seconds for failures one to four. The cap on
        // the shift would take effect only if the failure limit were raised.
        co_await delayFor(std::chrono::seconds(2 << std::min(failures, 4)));
        // If the lost answer was for the last chunk, this returns the full size and the loop ends
        // as a success without sending it again.
        auto resuming = _resumeAt(session, size);
        offset = co_await std::move(resuming);
    }
}

QCoro::Task<> DriveDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    if (!item.id)
        throw BackupDestError(
            BackupDestCode::notFound, tx(u"That backup is not in your %1 any more."_s).arg(driveName()));
    auto authorising = _auth();
    HeaderList headers = co_await std::move(authorising);
    HttpAnswer answer;
    try {
        // "alt=media" asks for the file's content; without it Drive answers with the file's
        // metadata.
        auto fetching
            = m_http.download(withQuery(m_api.resolved(QUrl(u"files/"_s + *item.id)), { { u"alt"_s, u"media"_s } }),
                std::move(headers), file, item.size, std::move(progress),
                std::chrono::duration_cast<std::chrono::milliseconds>(kDriveAnswerLimit));
        answer = co_await std::move(fetching);
    } catch (const DestTransportError& error) {
        // A cut gets its own sentence here because it interrupts a transfer already under way;
        // other transport failures share the general wording.
        if (error.failure() == TransportFailure::Cut)
            throw BackupDestError(
                BackupDestCode::network, tx(u"The connection to %1 was cut during the download."_s).arg(driveName()));
        driveRequestFailed(error);
    }
    if (answer.status != 200)
        throw _error(answer.status, answer.body);
}

QCoro::Task<> DriveDestination::remove(RemoteBackup item)
{
    // Leaves alone a file that is not a backup of this program, even if a caller hands one over,
    // and does so without an error.
    if (!BackupNames::isOurs(item.name) || !item.id)
        co_return;
    auto deleting = _req("DELETE", m_api.resolved(QUrl(u"files/"_s + *item.id)));
    const HttpAnswer answer = co_await std::move(deleting);
    // A 404 counts as success, since the file is gone either way; removing the same item twice is
    // therefore harmless.
    if (answer.status != 200 && answer.status != 204 && answer.status != 404)
        throw _error(answer.status, answer.body);
}

} // namespace velkani
