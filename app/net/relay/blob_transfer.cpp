// Media blob transfer of the relay REST client: v1 blobs in one request, v2
// sealed files uploaded in parts and downloaded in resumable ranges. Large
// files never pass through memory whole: one part or one range at a time.

#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/net_error.h"
#include "app/util/clock.h"

#include <QFile>
#include <QUrlQuery>

#include <functional>

namespace velkani {

using namespace relay_call;
namespace limits = relay_api_limits;

namespace {

QByteArray rangeHeader(qint64 first, qint64 last)
{
    return "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last);
}

// One ranged GET. The body of a 206 is read piece by piece and reading stops
// as soon as it holds more than the range asked for, so a misbehaving relay
// cannot make it hold more than one range in memory.
struct RangeAnswer {
    int status = 0;
    QByteArray bytes;
    bool tooLong = false;
};

QCoro::Task<RangeAnswer> rangedGet(QUrl url, qint64 first, qint64 last, std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers.set("range", rangeHeader(first, last));
    request.timeout = limit;
    HttpResponse response = co_await VelkaniHttp::client().send(std::move(request));
    RangeAnswer answer;
    answer.status = response.status();
    if (answer.status != 206)
        co_return answer;
    const qint64 wanted = last - first + 1;
    while (auto piece = co_await response.next(limit)) {
        answer.bytes += *piece;
        if (answer.bytes.size() > wanted) {
            answer.tooLong = true;
            break;
        }
    }
    co_return answer;
}

// A refusal (a 4xx answer other than 429) would be given again: it is never
// tried again. Server errors and "too many requests" pass.
bool refusedForGood(int status)
{
    return status >= 400 && status < 500 && status != 429;
}

// How one ranged request is tried: `tries` times at most, waiting k times
// `step` after failed try k, each try bounded by `limit`.
struct RangePlan {
    int tries;
    std::chrono::milliseconds step;
    std::chrono::milliseconds limit;
};

// One range, tried by `plan` until `accepted` takes an answer. Only a
// network failure or time-out (a NetError) and an answer that is neither
// taken nor a refusal are tried again; the relay's refusal fails at once as
// "<operation> failed (<status>)", and so does any other failure.
QCoro::Task<RangeAnswer> tryRange(QUrl url, qint64 first, qint64 last, RangePlan plan, QString operation,
    std::function<bool(const RangeAnswer&)> accepted)
{
    for (int attempt = 1;; ++attempt) {
        int status = 0;
        try {
            auto call = rangedGet(url, first, last, plan.limit);
            RangeAnswer answer = co_await std::move(call);
            status = answer.status;
            if (accepted(answer))
                co_return answer;
        } catch (const NetError&) {
            if (attempt == plan.tries)
                throw;
        }
        if (refusedForGood(status) || (status != 0 && attempt == plan.tries))
            throw RelayException(QStringLiteral("%1 failed (%2)").arg(operation).arg(status));
        co_await delayFor(plan.step * attempt);
    }
}

QString blobPath(const QString& blobId)
{
    return QStringLiteral("/api/b/") + pathSegment(blobId);
}

// The relay's upload geometry must cover the sealed file exactly: every part
// but the last is part_size bytes and the last holds at least one byte.
bool geometryFits(qint64 partSize, qint64 parts, qint64 length)
{
    if (partSize <= 0 || parts <= 0 || parts > length)
        return false;
    return (parts - 1) * partSize < length && (length - (parts - 1) * partSize) <= partSize;
}

} // namespace

bool RelayApi::hasBlobCap(const QString& blobId)
{
    const qsizetype dot = blobId.indexOf(u'.', 1);
    return dot > 0 && dot < blobId.size() - 1;
}

QCoro::Task<QString> RelayApi::uploadBlob(QString token, QString contentType, QByteArray bytes) const
{
    const RelayApi self = *this; // the operation may outlive the object
    QUrl target = url(QStringLiteral("/api/blobs"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("content_type"), QString::fromLatin1(QUrl::toPercentEncoding(contentType)));
    target.setQuery(query);
    HttpHeaders headers = authHeaders(token);
    headers.set("content-type", "application/octet-stream");
    auto call = exchange("POST", target, std::move(headers), bytes, limits::kBlob);
    const Answer answer = co_await std::move(call);
    if (answer.status == 201)
        co_return requireText(answer.objectOrEmpty(), "id");
    // A relay that takes no raw uploads answers 400: one JSON upload decides.
    if (answer.status == 400) {
        auto json = self.uploadBlobJson(token, contentType, bytes);
        QString id = co_await std::move(json);
        co_return id;
    }
    throw failed(QStringLiteral("uploadBlob"), answer);
}

QCoro::Task<QString> RelayApi::uploadBlobJson(QString token, QString contentType, QByteArray bytes) const
{
    const Json body { { "content_type", contentType }, { "ciphertext", QString::fromLatin1(bytes.toBase64()) } };
    auto call = exchange(
        "POST", url(QStringLiteral("/api/blobs")), authHeaders(token, {}, true), jsonBody(body), limits::kBlob);
    const Answer answer = co_await std::move(call);
    if (answer.status == 201)
        co_return requireText(answer.objectOrEmpty(), "id");
    throw failed(QStringLiteral("uploadBlob"), answer);
}

QCoro::Task<BlobDownload> RelayApi::downloadBlob(QString token, QString blobId) const
{
    if (hasBlobCap(blobId)) {
        // The capability is the authorisation: no account token goes with it.
        auto call = exchange("GET", url(blobPath(blobId)), {}, {}, limits::kBlob);
        const Answer answer = co_await std::move(call);
        if (answer.status != 200)
            throw failed(QStringLiteral("downloadBlob"), answer);
        const QByteArray type = answer.headers.get("x-content-type").value_or("application/octet-stream");
        co_return BlobDownload { answer.body, QString::fromUtf8(type) };
    }
    auto call = exchange(
        "GET", url(QStringLiteral("/api/blobs/") + pathSegment(blobId)), authHeaders(token), {}, limits::kBlob);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw failed(QStringLiteral("downloadBlob"), answer);
    const Json object = answer.objectOrEmpty();
    const auto decoded = QByteArray::fromBase64Encoding(
        requireText(object, "ciphertext").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw RelayTypeError("answer field not base64: ciphertext");
    co_return BlobDownload { *decoded, requireText(object, "content_type") };
}

QCoro::Task<QString> RelayApi::uploadBlobV2(QString token, QString contentType, qint64 chunkCount, Progress progress,
    QString sealedPath, QString root, qint64 size) const
{
    const RelayApi self = *this; // the operation may outlive the object
    const Json open { { "ct", contentType }, { "size", size }, { "n", chunkCount }, { "root", root } };
    auto opening = exchange(
        "POST", url(QStringLiteral("/api/blobs/v2")), authHeaders(token, {}, true), jsonBody(open), limits::kBlobOpen);
    const Answer opened = co_await std::move(opening);
    if (opened.status == 413)
        throw RelayTooLarge(countOf(opened.objectOrEmpty(), "max_bytes"));
    if (opened.status != 201)
        throw failed(QStringLiteral("openBlobV2"), opened);
    const Json session = opened.objectOrEmpty();
    const QString upload = requireText(session, "upload");
    const QString cap = requireText(session, "cap");
    const qint64 partSize = countOf(session, "part_size").value_or(0);
    const qint64 parts = countOf(session, "parts").value_or(0);

    QFile file(sealedPath);
    if (!file.open(QIODevice::ReadOnly))
        throw RelayException(QStringLiteral("uploadBlobV2 failed (sealed file unreadable)"));
    const qint64 length = file.size();
    if (!geometryFits(partSize, parts, length))
        throw RelayException(QStringLiteral("openBlobV2 failed (bad part geometry)"));

    const QString partsPath = QStringLiteral("/api/blobs/v2/") + pathSegment(upload) + QStringLiteral("/parts/");
    for (qint64 i = 1; i <= parts; ++i) {
        const qint64 offset = partSize * (i - 1);
        const qint64 partLength = i == parts ? length - offset : partSize;
        if (!file.seek(offset))
            throw RelayException(QStringLiteral("uploadBlobV2 failed (sealed file unreadable)"));
        const QByteArray part = file.read(partLength);
        if (part.size() != partLength)
            throw RelayException(QStringLiteral("uploadBlobV2 failed (sealed file unreadable)"));
        for (int attempt = 1;; ++attempt) {
            HttpHeaders headers = authHeaders(token);
            headers.set("content-type", "application/octet-stream");
            int status = 0;
            try {
                auto call = exchange(
                    "PUT", self.url(partsPath + QString::number(i)), std::move(headers), part, limits::kBlobPart);
                const Answer answer = co_await std::move(call);
                status = answer.status;
                if (refusedForGood(status))
                    throw RelayException(QStringLiteral("blob part %1 refused (%2)").arg(i).arg(status)
                        + (answer.text.isEmpty() ? QString() : QStringLiteral(": ") + answer.text));
            } catch (const RelayException&) {
                throw;
            } catch (const std::exception&) {
                if (attempt == limits::kPartAttempts)
                    throw;
            }
            if (status == 200)
                break;
            if (attempt == limits::kPartAttempts)
                throw RelayException(QStringLiteral("blob part %1 failed (%2)").arg(i).arg(status));
            co_await delayFor(limits::kPartRetryStep * attempt);
        }
        if (progress)
            progress(double(offset + partLength) / double(length));
    }
    file.close();

    const Json complete { { "cap", cap } };
    auto completing = exchange("POST",
        self.url(QStringLiteral("/api/blobs/v2/") + pathSegment(upload) + QStringLiteral("/complete")),
        authHeaders(token, {}, true), jsonBody(complete), limits::kBlobComplete);
    const Answer done = co_await std::move(completing);
    if (done.status != 201)
        throw failed(QStringLiteral("completeBlobV2"), done);
    co_return requireText(done.objectOrEmpty(), "id");
}

QCoro::Task<> RelayApi::downloadBlobV2(QString blobId, QString path, Progress progress, qint64 sealedLength) const
{
    if (QFile::exists(path) && QFile(path).size() > sealedLength)
        QFile::remove(path); // longer than the blob: not a prefix of it
    QFile file(path);
    if (!file.open(QIODevice::Append))
        throw RelayException(QStringLiteral("downloadBlobV2 failed (file not writable)"));
    qint64 held = file.size();
    const QUrl target = url(blobPath(blobId));
    while (held < sealedLength) {
        const qint64 last = std::min(held + limits::kDownloadRange, sealedLength) - 1;
        auto trying = tryRange(target, held, last, { limits::kPartAttempts, limits::kPartRetryStep, limits::kBlobPart },
            QStringLiteral("downloadBlobV2"), [](const RangeAnswer& a) { return a.status == 206; });
        const RangeAnswer answer = co_await std::move(trying);
        if (answer.tooLong || answer.bytes.isEmpty())
            throw RelayException(QStringLiteral("downloadBlobV2 failed (bad range length)"));
        if (file.write(answer.bytes) != answer.bytes.size() || !file.flush())
            throw RelayException(QStringLiteral("downloadBlobV2 failed (file not writable)"));
        held += answer.bytes.size();
        if (progress)
            progress(double(held) / double(sealedLength));
    }
    file.close();
}

QCoro::Task<QByteArray> RelayApi::fetchRange(QString blobId, qint64 first, qint64 last) const
{
    const qint64 wanted = last - first + 1;
    // An answer of another length than asked for is tried again as well.
    auto trying = tryRange(url(blobPath(blobId)), first, last,
        { limits::kRangeAttempts, limits::kRangeRetryStep, limits::kRange }, QStringLiteral("fetchRange"),
        [wanted](const RangeAnswer& a) { return a.status == 206 && !a.tooLong && a.bytes.size() == wanted; });
    const RangeAnswer answer = co_await std::move(trying);
    co_return answer.bytes;
}

} // namespace velkani
