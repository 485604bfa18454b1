/*
 * Keeps backups as objects in an S3-compatible bucket, turning each operation into signed HTTP
 * requests and each refusal into a BackupDestError with a sentence for the user. Requests whose
 * body is in memory go through _send and file bodies through _putStream. Both take their headers
 * from _headers and their URL from _uri, so the signature and the request come from the same key
 * and query. upload chooses between one streamed PUT and _multipart, which starts an upload,
 * stores the parts in order, completes it, and aborts it when anything after the start fails.
 */
#include "app/backup/destinations/dest_s3.h"

#include "app/backup/backup_names.h"
#include "app/backup/destinations/xml_texts.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <QFileInfo>
#include <QTimeZone>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

constexpr auto kS3AnswerLimit = 60s;
// Applies to the single PUT as well as to a part, as both go through _putStream.
constexpr auto kS3PartAnswerLimit = 600s;
// The number of waits is also the number of retries, so two waits allow three attempts in all.
constexpr std::array<std::chrono::milliseconds, 2> kS3RetryWaits { 2s, 4s };

QString credentialsSentence()
{
    return tx(u"Your storage did not accept the access key or secret. Check both, and that the key may write to this "
              u"bucket."_s);
}

// A failure below HTTP of a buffered request.
[[noreturn]] void s3RequestFailed(const DestTransportError& error)
{
    // The sentences are matched by position. The last place is where the WebDAV destination puts
    // its certificate text; here it repeats the sentence about an unreachable store.
    const QString reach = tx(u"Could not reach your storage. Check the address and the connection."_s);
    throwTransportFailure(error,
        { reach, tx(u"Your storage did not answer in time."_s), tx(u"The connection to your storage was cut."_s),
            reach });
}

[[noreturn]] void s3UploadFailed(const DestTransportError& error)
{
    const QString cut = tx(u"The connection to your storage was cut during the upload."_s);
    throwTransportFailure(error, { cut, tx(u"Your storage stopped answering during the upload."_s), cut, cut });
}

// The ETag as the server gave it, safe inside an XML element.
QString escapedEtag(QString etag)
{
    // "&" first, so no other replacement is escaped again.
    static const std::pair<QString, QString> kEscapes[] = { { u"&"_s, u"&amp;"_s }, { u"<"_s, u"&lt;"_s },
        { u">"_s, u"&gt;"_s }, { u"\""_s, u"&quot;"_s }, { u"'"_s, u"&#39;"_s }, { u"/"_s, u"&#47;"_s } };
    // Quotes that belong to the ETag are kept and only escaped: "9b2c" with its quotes becomes
    // &quot;9b2c&quot;.
    for (const auto& [from, to] : kEscapes)
        etag.replace(from, to);
    return etag;
}

} // namespace

// The signer reads m_settings, not the parameter, which has been moved from by then. This relies
// on m_settings being declared before m_signer in the class.
S3Destination::S3Destination(S3Settings settings)
    : m_settings(std::move(settings)), m_signer(m_settings.access, m_settings.secret, m_settings.region, u"s3"_s)
{
}

// Looks at the status and the error code in the body together, and the first match wins, so the
// order of the tests is part of the result.
BackupDestError S3Destination::errorFor(int status, const QByteArray& body)
{
    // When the body yields no Code element the text is empty, and the status alone decides.
    const QString code = xmlFirstText(body, u"Code"_s).value_or(QString()).trimmed();
    if (status == 401 || status == 403 || code == u"InvalidAccessKeyId" || code == u"SignatureDoesNotMatch")
        return BackupDestError(BackupDestCode::auth, credentialsSentence());
    // Has to come before the 404 test: a 404 with this code means a wrong setting, while any other
    // 404 that gets that far means a missing backup.
    if (code == u"NoSuchBucket")
        return BackupDestError(BackupDestCode::config, tx(u"That bucket does not exist on your storage."_s));
    if (status == 404)
        return BackupDestError(BackupDestCode::notFound, tx(u"That backup is not on your storage any more."_s));
    if (code == u"EntityTooLarge" || code == u"QuotaExceeded" || status == 507)
        return BackupDestError(BackupDestCode::space, tx(u"Your storage is out of space."_s));
    if (status == 301 || code == u"PermanentRedirect" || code == u"AuthorizationHeaderMalformed")
        return BackupDestError(BackupDestCode::config,
            tx(u"The region does not match the bucket. Check the region in the storage settings."_s));
    // A 503 with the code SlowDown is shown as "503 SlowDown", and without a code as "503".
    const QString what = code.isEmpty() ? QString::number(status) : QString::number(status) + u' ' + code;
    return BackupDestError(BackupDestCode::refused, tx(u"Your storage refused the request (%1)."_s).arg(what));
}

QCoro::Task<QString> S3Destination::retryingNetwork(std::function<QCoro::Task<QString>()> action)
{
    for (size_t retries = 0;; ++retries) {
        try {
            // The action is called anew in each round, because a finished or failed task cannot be
            // run again.
            QCoro::Task<QString> attempt = action();
            QString result = co_await std::move(attempt);
            co_return result;
        } catch (const BackupDestError& error) {
            // retries counts the waits already used. The first failure finds 0 and waits 2 s, the
            // second finds 1 and waits 4 s, and the third finds 2 and is passed on unchanged.
            if (error.code() != BackupDestCode::network || retries >= kS3RetryWaits.size())
                throw;
        }
        // Stands after the handler because C++ does not allow co_await inside a catch block.
        co_await delayFor(kS3RetryWaits[retries]);
    }
}

QString S3Destination::_host() const
{
    // QUrl::port() is -1 when the address names no port, and then none is written. Host h with
    // port 9000 and bucket b gives "h:9000" in path style and "b.h:9000" otherwise.
    const QUrl& endpoint = m_settings.endpoint;
    const QString authority
        = endpoint.host() + (endpoint.port() >= 0 ? u':' + QString::number(endpoint.port()) : QString());
    return m_settings.pathStyle ? authority : m_settings.bucket + u'.' + authority;
}

QString S3Destination::_path(const QString& key) const
{
    // The result is not yet percent-encoded. An empty key, as in a listing, gives "/bucket/" in
    // path style and "/" otherwise.
    return m_settings.pathStyle ? u'/' + m_settings.bucket + u'/' + key : u'/' + key;
}

QUrl S3Destination::_uri(const QString& key, const QueryMap& query) const
{
    // Built from the very bytes that are signed.
    QString text = m_settings.endpoint.scheme() + u"://"_s + _host() + SigV4::encode(_path(key), true);
    if (!query.empty())
        text += u'?' + SigV4::canonicalQuery(query);
    // In strict mode a malformed text gives an invalid URL, not a quietly repaired one whose bytes
    // would differ from those signed.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

// Host and the extra headers are handed to the signer together, so a caller that needs another
// header has to pass it in extra and not add it to the result.
HeaderList S3Destination::_headers(const QString& method, const QString& key, const QueryMap& query,
    const HeaderList& extra, const QString& payloadHash) const
{
    HeaderList given { { u"host"_s, _host() } };
    given.insert(given.end(), extra.begin(), extra.end());
    // The time goes into the signature, so headers are made for one request and not kept. A
    // retried part comes through here again and is signed with the time of its own attempt.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), QTimeZone::utc());
    HeaderList signedHeaders = m_signer.sign(given, method, now, _path(key), payloadHash, query);
    // The HTTP client writes Host itself, from the same endpoint.
    std::erase_if(signedHeaders, [](const auto& header) { return header.first == u"host"; });
    return signedHeaders;
}

// The answer is returned whatever its status; judging it is left to the caller, and only a failure
// below HTTP throws here.
QCoro::Task<HttpAnswer> S3Destination::_send(
    QString method, QString key, QByteArray body, HeaderList extra, QueryMap query)
{
    const HeaderList headers = _headers(method, key, query, extra, SigV4::hashHex(body));
    try {
        auto sending = m_http.send(method.toLatin1(), _uri(key, query), headers, body, kS3AnswerLimit);
        HttpAnswer answer = co_await std::move(sending);
        co_return answer;
    } catch (const DestTransportError& error) {
        s3RequestFailed(error);
    }
}

// Sends the bytes from `from` up to but not including `to` and returns the ETag, which _multipart
// needs to complete the upload. The body is declared as an unsigned payload, so the file need not
// be read once for a hash before it is streamed.
QCoro::Task<QString> S3Destination::_putStream(
    QString key, QueryMap query, QString file, qint64 from, qint64 to, SentBytes sent)
{
    const HeaderList headers = _headers(
        u"PUT"_s, key, query, { { u"content-length"_s, QString::number(to - from) } }, u"UNSIGNED-PAYLOAD"_s);
    HttpAnswer answer;
    try {
        auto sending = m_http.sendFile("PUT", _uri(key, query), headers, file, from, to, sent, kS3PartAnswerLimit);
        answer = co_await std::move(sending);
    } catch (const DestTransportError& error) {
        s3UploadFailed(error);
    }
    if (answer.status == 200) {
        QString etag = answer.header(u"etag"_s);
        co_return etag;
    }
    // Goes through partFailure so that retryingNetwork can tell a passing server error from a
    // final refusal.
    throw partFailure(answer.status, answer.body);
}

BackupDestError S3Destination::partFailure(int status, const QByteArray& body)
{
    // A 403 becomes "auth" and ends the upload at once. A 503 becomes "network", which
    // retryingNetwork repeats when the request was for a part.
    if (status < 500)
        return errorFor(status, body);
    return BackupDestError(BackupDestCode::network, tx(u"Your storage had a problem (%1)."_s).arg(status));
}

QCoro::Task<> S3Destination::check()
{
    // Asking for a single key is enough to test address, credentials, region and bucket, and
    // writes nothing.
    auto listing = _send(u"GET"_s, QString(), {}, {},
        { { u"list-type"_s, u"2"_s }, { u"prefix"_s, m_settings.prefix }, { u"max-keys"_s, u"1"_s } });
    const HttpAnswer answer = co_await std::move(listing);
    if (answer.status != 200)
        throw errorFor(answer.status, answer.body);
}

QCoro::Task<std::vector<RemoteBackup>> S3Destination::list()
{
    std::vector<RemoteBackup> items;
    std::optional<QString> token;
    // One round fetches one page; the token from a page asks for the next.
    do {
        QueryMap query { { u"list-type"_s, u"2"_s }, { u"prefix"_s, m_settings.prefix } };
        if (token)
            query[u"continuation-token"_s] = *token;
        auto listing = _send(u"GET"_s, QString(), {}, {}, query);
        const HttpAnswer answer = co_await std::move(listing);
        if (answer.status != 200)
            throw errorFor(answer.status, answer.body);
        for (auto& entry : xmlRecords(answer.body, u"Contents"_s, { u"Key"_s, u"Size"_s, u"LastModified"_s })) {
            const QString key = entry[u"Key"_s];
            const QString name = key.mid(key.lastIndexOf(u'/') + 1);
            // Comparing the whole key drops objects further down: with the prefix "b/", the key
            // "b/old/N" yields the name N, but "b/N" is a different key, and download or remove
            // would address that one.
            if (!BackupNames::isOurs(name) || key != m_settings.prefix + name)
                continue;
            // An unreadable time leaves the backup in the list without a date. A size that cannot
            // be read becomes 0.
            const QDateTime modified = QDateTime::fromString(entry[u"LastModified"_s].trimmed(), Qt::ISODateWithMs);
            items.push_back(RemoteBackup { name, entry[u"Size"_s].trimmed().toLongLong(),
                modified.isValid() ? std::optional(modified.toUTC()) : std::nullopt, std::nullopt });
        }
        // Clearing the token first ends the loop unless this page says it was truncated and also
        // names a next token.
        token.reset();
        if (xmlFirstText(answer.body, u"IsTruncated"_s) == u"true")
            token = xmlFirstText(answer.body, u"NextContinuationToken"_s);
    } while (token);
    co_return BackupNames::newestFirst(std::move(items));
}

QCoro::Task<> S3Destination::upload(QString file, QString name, BackupProgress progress)
{
    const QString key = m_settings.prefix + name;
    const qint64 size = QFileInfo(file).size();
    // A file of exactly 64 MiB still goes up in one PUT.
    if (size > kMultipartAbove) {
        auto parts = _multipart(key, file, size, progress);
        co_await std::move(parts);
        co_return;
    }
    SentBytes sent = [progress, size](qint64 bytes) {
        if (progress)
            progress(bytes, size);
    };
    auto putting = _putStream(key, {}, file, 0, size, sent);
    co_await std::move(putting);
    if (progress)
        progress(size, size);
}

QCoro::Task<> S3Destination::_multipart(QString key, QString file, qint64 size, BackupProgress progress)
{
    auto initiating = _send(u"POST"_s, key, {}, {}, { { u"uploads"_s, QString() } });
    const HttpAnswer started = co_await std::move(initiating);
    if (started.status != 200)
        throw errorFor(started.status, started.body);
    const std::optional<QString> uploadId = xmlFirstText(started.body, u"UploadId"_s);
    if (!uploadId || uploadId->isEmpty())
        throw BackupDestError(BackupDestCode::refused, tx(u"Your storage did not start the upload."_s));

    // The failure is kept here because the abort has to be awaited, which cannot be done inside
    // the handler.
    std::exception_ptr failure;
    try {
        QString complete = u"<CompleteMultipartUpload>"_s;
        qint64 done = 0;
        // Rounds up: 70 MiB gives 5 parts, four of 16 MiB and a last one of 6 MiB.
        const qint64 count = (size + kPartSize - 1) / kPartSize;
        for (qint64 n = 1; n <= count; ++n) {
            const qint64 from = (n - 1) * kPartSize;
            const qint64 to = std::min(size, n * kPartSize);
            const QueryMap query { { u"partNumber"_s, QString::number(n) }, { u"uploadId"_s, *uploadId } };
            // done is captured by value and holds the bytes of the finished parts. When a part is
            // sent again its own count starts over, so the reported progress can step back to that
            // sum.
            SentBytes sent = [progress, done, size](qint64 bytes) {
                if (progress)
                    progress(done + bytes, size);
            };
            std::function<QCoro::Task<QString>()> part
                = [this, key, query, file, from, to, sent] { return _putStream(key, query, file, from, to, sent); };
            auto storing = retryingNetwork(part);
            const QString etag = co_await std::move(storing);
            // S3 wants the parts in ascending order with numbers from 1, which the loop gives by
            // storing them one after another.
            complete += u"<Part><PartNumber>"_s + QString::number(n) + u"</PartNumber><ETag>"_s + escapedEtag(etag)
                + u"</ETag></Part>"_s;
            done += to - from;
            if (progress)
                progress(done, size);
        }
        complete += u"</CompleteMultipartUpload>"_s;
        auto completing = _send(u"POST"_s, key, complete.toUtf8(), { { u"content-type"_s, u"application/xml"_s } },
            { { u"uploadId"_s, *uploadId } });
        const HttpAnswer answer = co_await std::move(completing);
        // S3 can answer this request with status 200 and still carry an error in the body. Such an
        // answer is passed to errorFor as 500, so the user is not told of a refusal numbered 200.
        const bool carriesError = answer.body.contains("<Error>");
        if (answer.status != 200 || carriesError)
            throw errorFor(carriesError && answer.status == 200 ? 500 : answer.status, answer.body);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure, since success has already returned. The status of the abort's
    // answer is not looked at.
    try {
        auto aborting = _send(u"DELETE"_s, key, {}, {}, { { u"uploadId"_s, *uploadId } });
        co_await std::move(aborting);
    } catch (...) {
        // The first failure is the one reported; a stale upload is the
        // store's to expire.
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> S3Destination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    const QString key = m_settings.prefix + item.name;
    const HeaderList headers = _headers(u"GET"_s, key, {}, {}, u"UNSIGNED-PAYLOAD"_s);
    HttpAnswer answer;
    try {
        auto fetching = m_http.download(_uri(key, {}), headers, file, item.size, progress, kS3AnswerLimit);
        answer = co_await std::move(fetching);
    } catch (const DestTransportError&) {
        // All transport failures get the same sentence here, unlike in _send, which tells them
        // apart.
        throw BackupDestError(
            BackupDestCode::network, tx(u"The connection to your storage was cut during the download."_s));
    }
    if (answer.status != 200)
        throw errorFor(answer.status, answer.body);
}

QCoro::Task<> S3Destination::remove(RemoteBackup item)
{
    // A name that is not a backup's is passed over without a request or an error, so foreign
    // objects in the bucket cannot be deleted through here.
    if (!BackupNames::isOurs(item.name))
        co_return;
    auto deleting = _send(u"DELETE"_s, m_settings.prefix + item.name);
    const HttpAnswer answer = co_await std::move(deleting);
    // A 404 is reported as notFound, whereas the WebDAV destination counts it as done.
    if (answer.status != 200 && answer.status != 204)
        throw errorFor(answer.status, answer.body);
}

} // namespace velkani
