/*
 * Carries out backup operations against the cloud service: small signed requests steer the work,
 * while file bytes travel separately over links the service returns. The service operations go
 * through _call, which signs the body, sends it and turns a bad status or a transport failure into
 * a logged BackupDestError. An upload runs "start", then "parts" and one PUT per link, then
 * "done"; a failure after "start" leads to "abort". A download asks "get" for a link and streams
 * it to disk. The signing key is built from the seed at first use and shared by later requests.
 */
#include "app/backup/cloud_destination.h"

#include "app/backup/backup_chain.h"
#include "app/backup/backup_names.h"
#include "app/backup/backup_texts.h"
#include "app/backup/velkani_cloud.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_error.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The operation, a "|" and the body follow this prefix, so a "list" request signs text beginning
// "velkani/cloud/v1|/v1/list|{". The "/v1/" part has to stay in step with the path built in _call.
constexpr QByteArrayView kSignedPrefix = "velkani/cloud/v1|/v1/";
// Part links asked for at once.
constexpr int kLinksPerAsk = 64;

QString cloudName()
{
    return BackupTexts::kCloudName.toString();
}

BackupDestError networkError(const QString& message)
{
    return BackupDestError(BackupDestCode::network, message);
}

BackupDestError unreachable()
{
    return networkError(
        tx(u"Could not reach %1. Check the connection; the backup is tried again later."_s).arg(cloudName()));
}

// A transport failure in the cloud's words. `late`: the answer's wait ran
// out rather than the connection's.
BackupDestError netFailure(const NetError& error, bool late)
{
    switch (error.kind()) {
    case NetError::Kind::Tls:
        return networkError(tx(u"A secure connection to %1 could not be made."_s).arg(cloudName()));
    case NetError::Kind::TimedOut:
        if (late)
            return networkError(tx(u"%1 did not answer in time. The backup is tried again later."_s).arg(cloudName()));
        return unreachable();
    case NetError::Kind::Closed:
    case NetError::Kind::Protocol:
    case NetError::Kind::Reset:
        return networkError(tx(u"The connection to %1 was cut. The backup is tried again later."_s).arg(cloudName()));
    // A kind without a case of its own is reported as if no connection had come about.
    default:
        return unreachable();
    }
}

// Falling back to an empty object lets callers look up members without checking the type first;
// each lookup then takes its own fallback.
Json answerOf(const QByteArray& body)
{
    const Json value = parseJson(body);
    return value.is_object() ? value : Json::object();
}

// A number sent as text counts as missing and gives the fallback. A fraction is cut toward zero,
// so 5.9 gives 5.
qint64 integerOf(const Json& object, const char* key, qint64 fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    return it->is_number_integer() ? it->get<qint64>() : static_cast<qint64>(it->get<double>());
}

QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

void logFailure(const QString& operation, int status, const BackupDestError& error)
{
    // A status of 0 means that no answer head arrived, so the member is left out instead of
    // logging a status that never existed.
    Json data { { "op", operation } };
    if (status > 0)
        data["status"] = status;
    data["code"] = error.code();
    EventLog::instance().log(u"backup", u"cloud_fail", std::move(data));
}

std::unique_ptr<HttpClient> newClient(std::chrono::milliseconds connectLimit = CloudDestination::kConnectLimit)
{
    return std::make_unique<HttpClient>(std::make_shared<RelayConnectionFactory>(), connectLimit);
}

// One file name of its own: no folder part, nothing hidden, no control
// character, so a listed name can never lead to another local path.
bool isPlainName(const QString& name)
{
    // The ".." test applies anywhere in the name, so "a..b" is refused as well, not just a leading
    // "..".
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u"..") || name.contains(u'/') || name.contains(u'\\'))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A link the service handed out must be as secure as the service itself.
QUrl secureLink(const QString& url)
{
    // Runs before a request for the link is sent, for part uploads and downloads alike, so a
    // refused link gets no file bytes.
    const QUrl link(url);
    if (!VelkaniCloud::isSecure(link))
        throw BackupDestError(
            BackupDestCode::refused, tx(u"%1 gave a link that is not secure, so nothing was sent."_s).arg(cloudName()));
    return link;
}

// Bytes [from, to) of `file` as a body read while it goes; none when the
// file cannot be opened.
std::shared_ptr<HttpBodySource> bodyOf(const QString& file, qint64 from, qint64 to, std::function<void(qint64)> sent)
{
    // The read callback shares ownership of the open file, so the file stays open as long as the
    // body source needs it, even after this function has returned.
    auto in = std::make_shared<QFile>(file);
    if (!in->open(QIODevice::ReadOnly))
        return nullptr;
    auto source = std::make_shared<HttpBodySource>();
    source->length = to - from;
    source->read = [in, from](qint64 offset, qint64 max) -> std::optional<QByteArray> {
        // Offsets count from the start of the range: with `from` at 100, offset 20 reads from file
        // position 120.
        if (!in->seek(from + offset))
            return std::nullopt;
        QByteArray piece = in->read(max);
        // The body length was fixed above, so a short read, for instance from a file that has
        // shrunk, ends the body as a failure instead of sending fewer bytes than announced.
        if (piece.size() != max)
            return std::nullopt;
        return piece;
    };
    source->sent = std::move(sent);
    return source;
}

// Lets _putPart accept an ETag only when exactly one such header came, since with several it would
// be unclear which one belongs in the part record.
int etagCount(const HttpHeaders& headers)
{
    return int(std::count_if(headers.items().begin(), headers.items().end(),
        [](const HttpHeaders::Item& item) { return item.first == "etag"; }));
}

} // namespace

// The length is tested before the cast because the fixed-size span reads exactly 32 bytes from the
// pointer.
CloudDestination::CloudDestination(QString region, QByteArray seed)
    : m_region(std::move(region)), m_seed(seed.size() == 32 ? Secret<32>(std::span<const std::uint8_t, 32>(
                                              reinterpret_cast<const std::uint8_t*>(seed.constData()), 32))
                                                            : Secret<32>())
{
}

// The key pair is derived once and kept in m_key, so the returned reference stays valid as long as
// this object lives. The seed is cloned, which leaves m_seed in place.
const Ed25519KeyPair& CloudDestination::_key()
{
    if (!m_key)
        m_key.emplace(Ed25519KeyPair::fromSeed(m_seed.clone()));
    return *m_key;
}

CloudDestination::Signed CloudDestination::signed_(const QString& operation, const Json& members)
{
    const Ed25519KeyPair& key = _key();
    const PublicKey32& pub = key.publicKey();
    // Whole seconds are sent: 1700000000999 ms becomes 1700000000. The service answers "stale"
    // when this time is too far from its own, which _error explains to the user as a wrong clock.
    Json body { { "pub", VelkaniCloud::b64(QByteArray(reinterpret_cast<const char*>(pub.data()), 32)) },
        { "ts", Clock::instance().nowMs() / 1000 } };
    // A member called "pub" or "ts" would overwrite the value set above, so operations must not
    // use those names.
    for (const auto& [name, value] : members.items())
        body[name] = value;
    // The body is serialised once, and the same bytes are both signed and returned for sending.
    // Serialising again after signing could change the text and break the signature.
    const std::string text = body.dump();
    const QByteArray bodyBytes(text.data(), qsizetype(text.size()));
    const QByteArray message = kSignedPrefix.toByteArray() + operation.toUtf8() + '|' + bodyBytes;
    const Signature64 signature
        = key.sign(ByteView(reinterpret_cast<const std::uint8_t*>(message.constData()), size_t(message.size())));
    return Signed { bodyBytes,
        VelkaniCloud::b64(QByteArray(reinterpret_cast<const char*>(signature.data()), qsizetype(signature.size()))) };
}

// The order of the tests matters: 401 with "stale" has to come before the general 401. A 409 with
// another reason than "chain_full" matches no test and ends as the general network error, as does
// a 500. download passes an empty reason, so there the status alone decides.
BackupDestError CloudDestination::_error(int status, const QString& reason)
{
    if (status == 409 && reason == u"chain_full")
        return BackupDestError(
            BackupDestCode::chain, tx(u"This backup chain is full; a new whole backup starts it again."_s));
    if (status == 401 && reason == u"stale")
        return BackupDestError(BackupDestCode::auth,
            tx(u"This device\u2019s clock is off by more than five minutes. Set the time automatically, then try again."_s));
    if (status == 401)
        return BackupDestError(
            BackupDestCode::auth, tx(u"%1 did not accept this device\u2019s key."_s).arg(cloudName()));
    if (status == 404)
        return BackupDestError(BackupDestCode::notFound, tx(u"That backup is no longer on %1."_s).arg(cloudName()));
    if (status == 429)
        return BackupDestError(BackupDestCode::refused,
            tx(u"%1 asked us to slow down. The backup is tried again later."_s).arg(cloudName()));
    return networkError(tx(u"%1 could not take the backup right now (%2). It is tried again later."_s)
                            .arg(cloudName(), QString::number(status)));
}

// The parameters are taken by value because a coroutine outlives the full expression that calls
// it. References to a caller's temporary text or JSON would dangle after the first suspension.
QCoro::Task<Json> CloudDestination::_call(QString operation, Json members)
{
    const std::optional<QString> origin = VelkaniCloud::originFor(m_region);
    if (!origin)
        throw BackupDestError(
            BackupDestCode::config, tx(u"%1 has no secure address for this region."_s).arg(cloudName()));
    const Signed request = signed_(operation, members);
    HttpRequest http;
    http.method = "POST";
    http.url = QUrl(*origin + u"/v1/"_s + operation);
    http.headers.set("content-type", "application/json");
    http.headers.set("x-vlk-sig", request.signature.toLatin1());
    http.body = request.body;
    // Covers connecting and waiting for the answer together: 15 + 30 = 45 seconds. Reading the
    // body afterwards has its own 30-second limit.
    http.timeout = kConnectLimit + kAnswerLimit;
    const std::unique_ptr<HttpClient> client = newClient();
    const qint64 startMs = Clock::instance().nowMs();
    // Stays 0 until an answer head arrives; the failure path relies on this to tell the two phases
    // apart.
    int status = 0;
    QByteArray body;
    try {
        auto sending = client->send(std::move(http));
        HttpResponse response = co_await std::move(sending);
        status = response.status();
        auto reading = response.readAll(kAnswerLimit);
        body = co_await std::move(reading);
    } catch (const NetError& error) {
        client->close();
        // A known status means the body was being awaited, so the service was late. Without one,
        // the elapsed time decides: a connection given up after 15 s is below 45 s and reads as
        // unreachable, while a wait of the full 45 s reads as no answer in time.
        const bool late = status != 0
            || Clock::instance().nowMs() - startMs
                >= std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit + kAnswerLimit).count();
        const BackupDestError failure = netFailure(error, late);
        logFailure(operation, status, failure);
        throw failure;
    }
    client->close();
    // Parsed before the status is checked, because a failure answer carries its reason in the
    // "error" member.
    Json answer = answerOf(body);
    if (status == 200)
        co_return answer;
    const BackupDestError failure = _error(status, textOf(answer, "error"));
    logFailure(operation, status, failure);
    throw failure;
}

// Returns the whole "list" answer. keepsChains, check and list all build on it and pick out what
// they need, so each of them costs one request.
QCoro::Task<Json> CloudDestination::usage()
{
    return _call(u"list"_s, Json::object());
}

QCoro::Task<bool> CloudDestination::keepsChains()
{
    auto asking = usage();
    const Json answer = co_await std::move(asking);
    const auto chains = answer.find("chains");
    // Only a JSON true counts. A missing member or a number such as 1 means that chains are not
    // kept.
    co_return chains != answer.end() && chains->is_boolean() && chains->get<bool>();
}

QCoro::Task<> CloudDestination::wipe()
{
    auto wiping = _call(u"wipe"_s, Json::object());
    co_await std::move(wiping);
}

QCoro::Task<> CloudDestination::putProfile(QByteArray snapshot)
{
    // JSON cannot hold raw bytes, so the snapshot goes as Base64 and grows by a third: 300,000
    // bytes become 400,000 characters. getProfile reverses this.
    auto storing = _call(u"profile"_s, Json { { "data", snapshot.toBase64().toStdString() } });
    co_await std::move(storing);
}

QCoro::Task<std::optional<QByteArray>> CloudDestination::getProfile()
{
    Json answer;
    try {
        auto fetching = _call(u"profile_get"_s, Json::object());
        answer = co_await std::move(fetching);
    } catch (const BackupDestError& error) {
        // _error turns status 404 into notFound, which here is the normal case of no stored
        // profile. Other failures go on to the caller.
        if (error.code() != BackupDestCode::notFound)
            throw;
        co_return std::nullopt;
    }
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_string())
        co_return std::nullopt;
    co_return QByteArray::fromBase64(QByteArray::fromStdString(data->get<std::string>()));
}

// A successful "list" shows that the service can be reached and accepts this device's key and
// clock; the answer itself is not needed.
QCoro::Task<> CloudDestination::check()
{
    auto asking = usage();
    co_await std::move(asking);
}

QCoro::Task<std::vector<RemoteBackup>> CloudDestination::list()
{
    auto asking = usage();
    const Json answer = co_await std::move(asking);
    std::vector<RemoteBackup> items;
    // An answer without an "items" array gives an empty list, not a failure.
    if (const auto listed = answer.find("items"); listed != answer.end() && listed->is_array()) {
        for (const Json& item : *listed) {
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
                continue;
            // Names come from the service and may later be used as local file names, so an
            // unsuitable one is dropped before an entry is made.
            if (!isPlainName(qstr(item["name"].get<std::string>())))
                continue;
            RemoteBackup backup;
            backup.name = qstr(item["name"].get<std::string>());
            backup.size = integerOf(item, "size", 0);
            // The time is taken from the name, since no time is read from the answer.
            backup.modified = VelkaniCloud::timeOf(backup.name);
            items.push_back(std::move(backup));
        }
    }
    co_return BackupNames::newestFirst(std::move(items));
}

QCoro::Task<> CloudDestination::upload(QString file, QString name, BackupProgress progress)
{
    // A name that holds no time gets the current UTC time, so the upload can still be named.
    const QDateTime time = BackupNames::timeOf(name).value_or(
        QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), QTimeZone::utc()));
    const QString member = VelkaniCloud::nameFor(time, BackupChain::chainOf(name));
    // Stands outside the try block: if "start" fails there is no upload id yet, and so nothing to
    // abort. The member name sent here is repeated in "parts", "done" and "abort".
    auto starting = _call(u"start"_s, Json { { "name", member }, { "size", QFileInfo(file).size() } });
    const Json started = co_await std::move(starting);
    const QString id = textOf(started, "upload_id");
    // C++ does not allow co_await inside a catch handler. The exception is therefore stored, the
    // abort is awaited after the handler, and the stored exception is thrown again at the end.
    std::exception_ptr failure;
    try {
        auto sending = _sendParts(file, member, started, progress);
        const Json records = co_await std::move(sending);
        auto finishing = _call(u"done"_s, Json { { "name", member }, { "upload_id", id }, { "parts", records } });
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The service drops what it took of this upload.
    try {
        // A failed abort is swallowed so that the caller sees the reason the upload itself failed.
        auto aborting = _call(u"abort"_s, Json { { "name", member }, { "upload_id", id } });
        co_await std::move(aborting);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(failure);
}

// Sends the parts one after another and returns their records for "done". With size 25, part size
// 10 and 3 parts, the ranges are [0, 10), [10, 20) and [20, 25).
QCoro::Task<Json> CloudDestination::_sendParts(QString file, QString member, Json started, BackupProgress progress)
{
    const qint64 size = QFileInfo(file).size();
    const QString id = textOf(started, "upload_id");
    // Without a "part_size" the whole file is one part. The lower bound of 1 keeps the part size
    // positive for an empty file, whose single part is then [0, 0).
    const qint64 partSize = std::max<qint64>(integerOf(started, "part_size", size), 1);
    const qint64 count = integerOf(started, "parts", 1);
    Json records = Json::array();
    qint64 done = 0;
    qint64 next = 1;
    // Links are fetched in batches as the upload proceeds. If each ask for 150 parts returns its
    // full 64 links, the asks start at 1, 65 and 129; a shorter answer just leads to another ask
    // from the next part.
    while (next <= count) {
        auto asking = _call(u"parts"_s,
            Json { { "name", member }, { "upload_id", id }, { "size", size }, { "from", next },
                { "count", kLinksPerAsk } });
        const Json links = co_await std::move(asking);
        const auto parts = links.find("parts");
        // An empty batch has to stop the upload, since `next` would not advance and the loop would
        // ask for the same links again.
        if (parts == links.end() || !parts->is_array() || parts->empty())
            throw networkError(tx(u"%1 gave no upload links."_s).arg(cloudName()));
        for (const Json& link : *parts) {
            const qint64 n = integerOf(link, "n", next);
            const qint64 from = partSize * (n - 1);
            const qint64 to = std::min(size, partSize * n);
            if (n < 1 || from > size)
                throw networkError(tx(u"%1 gave no upload links."_s).arg(cloudName()));
            // `done` is captured by value, as the total before this part, so a retry that reports
            // from 0 again does not count bytes twice. `progress` may be captured by reference
            // because this coroutine's frame lives until the part is finished.
            auto putting = _putPart(textOf(link, "url"), file, from, to, [&progress, done, size](qint64 sent) {
                if (progress)
                    progress(done + sent, size);
            });
            const QString etag = co_await std::move(putting);
            done += to - from;
            if (progress)
                progress(done, size);
            records.push_back(Json { { "n", n }, { "etag", etag } });
            next = n + 1;
        }
    }
    co_return records;
}

// Tries one part until it gets a 200 with a usable ETag. Transport failures, an unopened file and
// most bad statuses use up an attempt; an insecure link or a 403 ends it at once.
QCoro::Task<QString> CloudDestination::_putPart(
    QString url, QString file, qint64 from, qint64 to, std::function<void(qint64 sent)> sent)
{
    const QUrl link = secureLink(url);
    QString lastFailure;
    for (int attempt = 1; attempt <= kPartAttempts; ++attempt) {
        // The first attempt starts at once, the second after 2 s and the third after 4 s.
        if (attempt > 1)
            co_await delayFor(kFirstRetryWait * (1 << (attempt - 2)));
        // Sets the reported progress back to the start of the part, as a new attempt sends the
        // range from its beginning.
        if (sent)
            sent(0);
        HttpRequest http;
        http.method = "PUT";
        http.url = link;
        // Each attempt opens its own source, so nothing is left over from a body that was sent
        // halfway.
        http.source = bodyOf(file, from, to, sent);
        if (!http.source) {
            lastFailure = u"FileError"_s;
            continue;
        }
        http.timeout = kTransferConnectLimit + kPartAnswerLimit;
        // A fresh connection for every attempt, closed whatever comes back.
        const std::unique_ptr<HttpClient> client = newClient(kTransferConnectLimit);
        int status = 0;
        std::optional<QByteArray> etag;
        try {
            auto sending = client->send(std::move(http));
            HttpResponse response = co_await std::move(sending);
            status = response.status();
            if (etagCount(response.headers()) == 1)
                etag = response.headers().get("etag");
            // The body is not used, but a failure while reading it still counts as a failed
            // attempt, even after a 200.
            auto reading = response.readAll(kPartAnswerLimit);
            co_await std::move(reading);
        } catch (const NetError& error) {
            client->close();
            lastFailure = EventLog::errorType(error);
            continue;
        }
        client->close();
        // The ETag goes into the part record that "done" sends, so a 200 without one is not
        // accepted and the part is tried again.
        if (status == 200 && etag && !etag->isEmpty())
            co_return QString::fromLatin1(*etag);
        // Further attempts would use the same link, so a refused one is not retried.
        if (status == 403)
            throw BackupDestError(BackupDestCode::auth,
                tx(u"%1 refused an upload link (it may have expired). The backup is tried again later."_s)
                    .arg(cloudName()));
        lastFailure = u"status "_s + QString::number(status);
    }
    throw networkError(
        tx(u"The upload to %1 kept failing (%2). It is tried again later."_s).arg(cloudName(), lastFailure));
}

QCoro::Task<> CloudDestination::download(RemoteBackup item, QString file, BackupProgress progress)
{
    auto asking = _call(u"get"_s, Json { { "name", item.name } });
    const Json answer = co_await std::move(asking);
    // The size from the answer is preferred; the listed size steps in when the answer has none.
    const qint64 total = integerOf(answer, "size", item.size);
    HttpRequest http;
    http.url = secureLink(textOf(answer, "url"));
    const std::unique_ptr<HttpClient> client = newClient(kTransferConnectLimit);
    QFile out(file);
    qint64 received = 0;
    try {
        auto sending = client->send(std::move(http));
        HttpResponse response = co_await std::move(sending);
        // The target file is not open yet at this point, so a refused download leaves an existing
        // local file untouched.
        if (response.status() != 200) {
            auto draining = response.readAll(kAnswerLimit);
            co_await std::move(draining);
            client->close();
            throw _error(response.status(), QString());
        }
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw BackupDestError(BackupDestCode::space, tx(u"The backup could not be saved on this device."_s));
        while (true) {
            auto reading = response.next(kAnswerLimit);
            const std::optional<QByteArray> chunk = co_await std::move(reading);
            if (!chunk)
                break;
            // A short write is reported as missing space on the device, which keeps it apart from
            // network failures.
            if (out.write(*chunk) != chunk->size())
                throw BackupDestError(BackupDestCode::space, tx(u"The backup could not be saved on this device."_s));
            received += chunk->size();
            if (progress)
                progress(received, total);
        }
        out.close();
    } catch (const NetError&) {
        client->close();
        throw networkError(tx(u"Could not reach %1. Check the connection and try again."_s).arg(cloudName()));
    }
    client->close();
    // A body can end without a transport error and still be incomplete: 900 bytes received of
    // 1,000 is a failure. A total of 0 means that no size is known, so there is nothing to
    // compare.
    if (total > 0 && received != total)
        throw networkError(tx(u"The download from %1 stopped early. Try again."_s).arg(cloudName()));
}

// Deletes by the name as the service listed it, and the answer's content is ignored; a backup that
// is already gone surfaces as a notFound error.
QCoro::Task<> CloudDestination::remove(RemoteBackup item)
{
    auto deleting = _call(u"del"_s, Json { { "name", item.name } });
    co_await std::move(deleting);
}

} // namespace velkani
