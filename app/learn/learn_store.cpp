/*
 * Fetches the signed video catalogue and the files it lists. fetchIndex downloads the index and
 * parseIndex verifies its signature before reading the catalogue inside; the sizes and hashes
 * found there are what fetchVerified later holds a file to. videoFile adds a disk cache: it reuses
 * a copy that still matches, otherwise downloads and then writes. An unreachable host, a bad
 * status or bad content becomes LearnException and disk problems StorageWriteError, while a failed
 * body read in fetchVerified passes on the transport's error. The store must outlive its running
 * tasks, since fetchIndex and videoFile read m_settings after suspending.
 */
#include "app/learn/learn_store.h"

#include "app/crypto/primitives/curve25519.h"
#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_error.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace velkani {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

const QString kLearnPath = u"/assets/media/beta/learn"_s;
// Put in front of the catalogue before verification, so a signature made with the same key over
// bytes without this prefix is not accepted as a catalogue signature.
const QByteArray kSignedPrefix = "VLKLEARN1\n";
const QString kEdition = u"beta"_s;
constexpr qsizetype kSignatureBytes = 64;
constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024; // no catalogue file may be larger
constexpr auto kIndexLimit = 15s; // the whole catalogue response
constexpr auto kFileHeaders = 30s; // a file's response headers
constexpr auto kFileChunk = 60s; // each piece of a file's body

const QString kUnreadable = u"The video index could not be read"_s;

// The type name part of the log's error text, without the message.
QString kindOf(const std::exception& error)
{
    return EventLog::errText(error).section(u": "_s, 0, 0);
}

void log(QStringView action, Json data)
{
    EventLog::instance().log(u"learn", action, std::move(data));
}

std::optional<QByteArray> base64At(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // Strict decoding: without this option Qt skips characters outside the alphabet, and damaged
    // text would still yield bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(it->get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional<QByteArray>(decoded.decoded) : std::nullopt;
}

bool isVersionOne(const Json& object)
{
    const auto v = object.find("v");
    // The integer test rejects 1.0, which would compare equal to 1.
    return v != object.end() && v->is_number_integer() && *v == 1;
}

// Cancels `cancel` after `limit`, unless the returned handle goes first.
std::unique_ptr<ScheduledCall> cancelAfter(std::chrono::milliseconds limit, const std::shared_ptr<Cancel>& cancel)
{
    std::function<void()> fire = [cancel] { cancel->cancel(NetError::of(NetError::Kind::TimedOut)); };
    return Clock::instance().schedule(limit, std::move(fire));
}

bool cachedCopyMatches(const QString& path, const LearnFile& file)
{
    QFile cached(path);
    // The size is compared first, so a cut-off copy is turned down without hashing it. addData
    // returns false when the read fails, which also counts as no match.
    if (!cached.open(QIODevice::ReadOnly) || cached.size() != file.bytes)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&cached) && QString::fromLatin1(hash.result().toHex()) == file.sha256;
}

} // namespace

QString hexSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

LearnStore::Settings LearnStore::defaults()
{
    // Qt makes sure the runtime folder belongs to this user alone (0700);
    // without one there is no cache folder, never one under "/".
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return Settings {
        Deployment::current().webOrigin,
        StickerPackFile::publisherKey(),
        runtime.isEmpty() ? QString() : runtime + u"/velkani-learn"_s,
    };
}

LearnStore::LearnStore(HttpClient& client, Settings settings) : m_client(client), m_settings(std::move(settings))
{
}

QString LearnStore::host() const
{
    return QUrl(m_settings.origin).host();
}

std::vector<LearnVideo> LearnStore::parseIndex(const QByteArray& document) const
{
    // Only the wrapper is parsed here; its "v" lies outside the signature, so the catalogue
    // carries a "v" of its own that is checked further down.
    const Json outer = parseJson(document);
    if (outer.is_discarded() || !outer.is_object() || !isVersionOne(outer))
        throw LearnException(kUnreadable);
    const auto catalog = base64At(outer, "catalog");
    const auto signature = base64At(outer, "sig");
    if (!catalog || !signature)
        throw LearnException(kUnreadable);

    // The signature covers the decoded catalogue bytes, and those same bytes are parsed
    // afterwards, so what is read is exactly what was signed. signedBytes must stay alive while
    // message points into it.
    const QByteArray signedBytes = kSignedPrefix + *catalog;
    const auto* message = reinterpret_cast<const std::uint8_t*>(signedBytes.constData());
    const auto* sig = reinterpret_cast<const std::uint8_t*>(signature->constData());
    if (signature->size() != kSignatureBytes
        || !ed25519Verify(m_settings.publisher, ByteView(message, size_t(signedBytes.size())),
            ByteView(sig, size_t(signature->size())))) {
        log(u"index_bad_signature", Json { { "host", host() } });
        throw LearnException(u"The video index is not signed by Velkani \u2014 nothing shown"_s);
    }

    const Json inner = parseJson(*catalog);
    if (inner.is_discarded() || !inner.is_object() || !isVersionOne(inner) || !inner.contains("videos")
        || !inner.at("videos").is_array())
        throw LearnException(kUnreadable);
    // The edition is inside the signed part, so a correctly signed catalogue made for another
    // edition is still refused here.
    const auto env = inner.find("env");
    if (env == inner.end() || !env->is_string() || env->get<QString>() != kEdition)
        throw LearnException(u"The video index is for another edition of Velkani"_s);
    return learnVideosOf(inner, m_settings.origin + kLearnPath);
}

QCoro::Task<std::vector<LearnVideo>> LearnStore::fetchIndex()
{
    const QString host = this->host();
    HttpRequest request;
    request.url = QUrl(m_settings.origin + kLearnPath + u"/index.json"_s);
    request.timeout = kIndexLimit;
    request.cancel = Cancel::make();
    // The handle must live until the body is read; it limits send and readAll together, which
    // carry 15 s each on their own.
    const auto limit = cancelAfter(kIndexLimit, request.cancel);
    int status = 0;
    QByteArray body;
    try {
        HttpResponse response = co_await m_client.send(std::move(request));
        status = response.status();
        if (status == 200)
            body = co_await response.readAll(kIndexLimit);
    } catch (const std::exception& error) {
        log(u"index_unreachable", Json { { "host", host }, { "err", kindOf(error) } });
        throw LearnException(u"Could not reach "_s + host);
    }
    if (status != 200) {
        log(u"index_status", Json { { "host", host }, { "status", status } });
        if (status == 404)
            throw LearnException(u"The videos are not published yet"_s);
        throw LearnException(host + u" answered "_s + QString::number(status));
    }
    // Stands outside the try block, so the messages of parseIndex are not replaced by "Could not
    // reach".
    std::vector<LearnVideo> videos = parseIndex(body);
    co_return videos;
}

// The parameters come by value, so they live in the coroutine frame and stay valid while the
// download is suspended.
QCoro::Task<QByteArray> LearnStore::fetchVerified(QUrl uri, qint64 bytes, QString sha256, Progress onProgress)
{
    const QString host = uri.host();
    HttpRequest request;
    request.url = uri;
    request.timeout = kFileHeaders;
    request.cancel = Cancel::make();
    const std::shared_ptr<Cancel> cancel = request.cancel;
    std::optional<HttpResponse> response;
    try {
        response.emplace(co_await m_client.send(std::move(request)));
    } catch (const std::exception&) {
        throw LearnException(u"Could not reach "_s + host);
    }
    if (response->status() != 200)
        throw LearnException(host + u" answered "_s + QString::number(response->status()));

    // A stalled body fails with the transport's time-out, as any read would.
    QByteArray body;
    for (;;) {
        std::optional<QByteArray> chunk = co_await response->next(kFileChunk);
        if (!chunk)
            break;
        body += *chunk;
        // The fixed limit applies even if the caller passes a larger size. Both are tested after
        // each piece, so at most one piece goes over before the transfer is cancelled.
        if (body.size() > bytes || body.size() > kMaxDownloadBytes) {
            cancel->cancel(NetError::of(NetError::Kind::Cancelled));
            throw LearnException(u"The video is larger than the index says \u2014 not played"_s);
        }
        // Comes after the limit test, so the reported count never exceeds the expected total.
        // Reaching that total does not mean success: the hash is still to be checked.
        if (onProgress)
            onProgress(body.size(), bytes);
    }
    if (body.size() != bytes)
        throw LearnException(u"The video arrived incomplete ("_s + QString::number(body.size()) + u" of "_s
            + QString::number(bytes) + u" bytes)"_s);
    if (hexSha256(body) != sha256) {
        log(u"sha_mismatch", Json { { "url", uri.fileName() } });
        throw LearnException(u"The video does not match what Velkani signed \u2014 not played"_s);
    }
    co_return body;
}

QCoro::Task<QString> LearnStore::videoFile(LearnFile file, Progress onProgress)
{
    // Tested first: an empty folder would make the path start at "/", and a download that cannot
    // be stored would be wasted.
    if (m_settings.cacheDir.isEmpty())
        throw StorageWriteError("no private folder for learn videos");
    // The name is the catalogue's checked hex digest, never other outside text.
    const QString path = m_settings.cacheDir + u'/' + file.sha256 + u".mp4"_s;
    // The cached file is hashed on each call, so a damaged copy is fetched again and replaced.
    if (cachedCopyMatches(path, file))
        co_return path;
    QCoro::Task<QByteArray> download = fetchVerified(file.url, file.bytes, file.sha256, std::move(onProgress));
    const QByteArray bytes = co_await std::move(download);
    if (!QDir().mkpath(m_settings.cacheDir))
        throw StorageWriteError("cannot make the learn video folder");
    // Applied on each store, so a folder that already existed with wider permissions is narrowed
    // too.
    QFile::setPermissions(m_settings.cacheDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes beside the target and renames on commit, so a reader
    // sees the old file or the new one whole.
    QSaveFile out(path);
    // If open, write or commit fails, QSaveFile discards its temporary file and an older copy at
    // this path stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw StorageWriteError("cannot write the learn video");
    log(u"fetched", Json { { "bytes", bytes.size() } });
    co_return path;
}

} // namespace velkani
