/*
 * Fetches the index of published packs and single pack files over https, and returns only what
 * passed the checks. fetchIndex reads the body and gives it to parseIndex, which builds each entry
 * through MmPackIndexEntry::fromJson. An entry then goes to download, which collects the body
 * piece by piece and compares its length and SHA-256 with the entry. Both requests get their
 * address from siteUrl and the store's own origin, not from the entry's url.
 */
#include "app/expressive/mm_pack_store.h"

#include "app/diag/event_log.h"
#include "app/expressive/mm_names.h"
#include "app/models/json_read.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_error.h"
#include "app/util/clock.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUrl>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

// Origin, path and file are joined as plain text, so both slashes are needed.
const QString kPacksPath = u"/downloads/packs/"_s;
const QString kIndexFile = u"index.json"_s;
constexpr qsizetype kMaxEntryName = 40;

// An address outside the https pack folder of the site: nothing is asked of it.
class RefusedAddress : public std::runtime_error {
public:
    // Thrown inside the try blocks of fetchIndex and download, so the user sees it as the "Could
    // not reach" sentence.
    RefusedAddress() : std::runtime_error("pack address refused") { }
};

void logPacks(QStringView action, Json data)
{
    EventLog::instance().log(u"packs", action, std::move(data));
}

bool nameOk(const std::optional<QString>& text)
{
    return text && !text->isEmpty() && text->size() <= kMaxEntryName;
}

// The allowed characters include no slash, so a name cannot add a folder to the address. The
// static pattern is built once, on first use.
bool packFileOk(const QString& file)
{
    static const QRegularExpression pattern = mmWholePattern(u"[a-z0-9_.-]{1,64}\\.vlkpack"_s);
    return mmWholeMatch(pattern, file);
}

// Lower case only, because download compares this text with the output of toHex, which is lower
// case.
bool shaOk(const QString& sha)
{
    static const QRegularExpression pattern = mmWholePattern(u"[0-9a-f]{64}"_s);
    return mmWholeMatch(pattern, sha);
}

// An absent or unusable count reads as 0 and does not cost the pack its place in the index.
int countIn(const Json& value, const char* key)
{
    const Json* count = jsonread::member(value, key);
    const std::optional<qint64> n
        = count ? jsonInteger(*count, JsonIntRule { .min = 0, .max = std::numeric_limits<int>::max() }) : std::nullopt;
    return n ? int(*n) : 0;
}

// The address of one file of the site; throws RefusedAddress for a site that
// is not https.
QUrl siteUrl(const QString& origin, const QString& file)
{
    const QUrl url(origin + kPacksPath + file);
    if (url.scheme() != u"https" || url.host().isEmpty())
        throw RefusedAddress();
    return url;
}

// Cancels `cancel` as timed out after `limit`, unless the handle goes first.
std::unique_ptr<ScheduledCall> timeOutAfter(std::chrono::milliseconds limit, const std::shared_ptr<Cancel>& cancel)
{
    // The lambda shares ownership of the Cancel, so it still exists if the call fires after the
    // request has let go of it. The caller must hold the returned handle for as long as the limit
    // should apply.
    return Clock::instance().schedule(limit, [cancel] { cancel->cancel(NetError::of(NetError::Kind::TimedOut)); });
}

} // namespace

QString MmPackIndexEntry::sizeLabel() const
{
    // 1048576 bytes count as one megabyte, so 2621440 bytes read as "2.5 MB".
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
}

std::optional<MmPackIndexEntry> MmPackIndexEntry::fromJson(const Json& value, const QString& origin)
{
    if (!value.is_object())
        return std::nullopt;
    MmPackIndexEntry entry;
    const std::optional<QString> id = jsonread::textAt(value, "id");
    const std::optional<QString> name = jsonread::textAt(value, "name");
    const std::optional<QString> file = jsonread::textAt(value, "file");
    const std::optional<QString> sha = jsonread::textAt(value, "sha256");
    const Json* version = jsonread::member(value, "version");
    const Json* bytes = jsonread::member(value, "bytes");
    // The upper limit is the largest int, so the cast to int below keeps the value.
    const std::optional<qint64> versionNumber = version
        ? jsonInteger(*version, JsonIntRule { .min = 1, .max = std::numeric_limits<int>::max() })
        : std::nullopt;
    const std::optional<qint64> size
        = bytes ? jsonInteger(*bytes, JsonIntRule { .min = 1, .max = kMaxBytes }) : std::nullopt;
    // Each optional is tested before it is dereferenced, so the order within this condition
    // matters.
    if (!id || !mmIdOk(*id) || !nameOk(name) || !versionNumber || !file || !packFileOk(*file) || !size || !sha
        || !shaOk(*sha))
        return std::nullopt;
    entry.id = *id;
    entry.name = *name;
    entry.version = int(*versionNumber);
    entry.file = *file;
    entry.bytes = *size;
    entry.sha256 = *sha;
    // Character names are extras: an unusable one is skipped and the entry stays valid.
    if (const Json* characters = jsonread::member(value, "characters"); characters && characters->is_array()) {
        for (const Json& character : *characters) {
            const std::optional<QString> text = jsonread::text(&character);
            if (nameOk(text))
                entry.characters.append(*text);
        }
    }
    entry.loops = countIn(value, "loops");
    entry.stickers = countIn(value, "stickers");
    entry.url = origin + kPacksPath + *file;
    return entry;
}

// The client is kept by reference and must outlive the store and its running tasks.
MmPackStore::MmPackStore(HttpClient& client, QString origin) : m_client(client), m_origin(std::move(origin))
{
}

QString MmPackStore::defaultOrigin()
{
    return Deployment::current().webOrigin;
}

QString MmPackStore::host() const
{
    return QUrl(m_origin).host();
}

std::vector<MmPackIndexEntry> MmPackStore::parseIndex(QByteArrayView text) const
{
    const Json document = parseJson(std::string_view(text.data(), size_t(text.size())));
    const Json* packs = jsonread::member(document, "packs");
    // contains comes before document["v"] because reading an absent key of a const Json is
    // undefined behaviour.
    if (document.is_discarded() || !document.is_object() || !document.contains("v") || document["v"] != 1 || !packs
        || !packs->is_array())
        throw MmPackStoreException(u"The pack index could not be read"_s);
    std::vector<MmPackIndexEntry> entries;
    QSet<QString> taken;
    for (const Json& item : *packs) {
        std::optional<MmPackIndexEntry> entry = MmPackIndexEntry::fromJson(item, m_origin);
        // The first valid entry of an id wins. An invalid one does not take the id, so a later
        // valid entry with the same id still gets in.
        if (entry && !taken.contains(entry->id)) {
            taken.insert(entry->id);
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

QCoro::Task<std::vector<MmPackIndexEntry>> MmPackStore::fetchIndex()
{
    const QString host = this->host();
    int status = 0;
    QByteArray body;
    try {
        HttpRequest request;
        request.url = siteUrl(m_origin, kIndexFile);
        request.timeout = kIndexLimit;
        request.cancel = Cancel::make();
        // One timer spans both the head and the body until the try block ends: a head that takes
        // 10 seconds leaves 5 for the body, although readAll is given the full limit. It must be
        // set up before send, since the move takes request.cancel away.
        const auto limit = timeOutAfter(kIndexLimit, request.cancel);
        auto sending = m_client.send(std::move(request));
        HttpResponse response = co_await std::move(sending);
        status = response.status();
        if (status == 200) {
            auto reading = response.readAll(kIndexLimit);
            body = co_await std::move(reading);
        }
    } catch (const std::exception& error) {
        logPacks(u"index_unreachable", Json { { "host", host }, { "err", EventLog::errorType(error) } });
        throw MmPackStoreException(u"Could not reach "_s + host);
    }
    if (status != 200) {
        logPacks(u"index_status", Json { { "host", host }, { "status", status } });
        if (status == 404)
            throw MmPackStoreException(u"No reaction packs are published yet"_s);
        throw MmPackStoreException(host + u" answered "_s + QString::number(status));
    }
    // Stays outside the try block so that the sentence of an unreadable index reaches the user
    // instead of "Could not reach".
    std::vector<MmPackIndexEntry> entries = parseIndex(body);
    co_return entries;
}

QCoro::Task<QByteArray> MmPackStore::download(MmPackIndexEntry entry, Progress onProgress)
{
    const QString host = this->host();
    // Kept apart from the request, which is moved away, because the later steps need it to stop
    // the transfer.
    const std::shared_ptr<Cancel> cancel = Cancel::make();
    std::optional<HttpResponse> response;
    try {
        // The file rule keeps the address inside the site's pack folder.
        if (!packFileOk(entry.file))
            throw RefusedAddress();
        HttpRequest request;
        request.url = siteUrl(m_origin, entry.file);
        request.timeout = kHeadLimit;
        request.cancel = cancel;
        auto sending = m_client.send(std::move(request));
        response.emplace(co_await std::move(sending));
    } catch (const std::exception& error) {
        logPacks(u"download_unreachable", Json { { "id", entry.id }, { "err", EventLog::errorType(error) } });
        throw MmPackStoreException(u"Could not reach "_s + host);
    }
    if (response->status() != 200) {
        logPacks(u"download_status", Json { { "id", entry.id }, { "status", response->status() } });
        // The body of a refused answer will not be read, so the transfer is stopped before the
        // exception leaves.
        cancel->cancel(NetError::of(NetError::Kind::Cancelled));
        throw MmPackStoreException(
            host + u" answered "_s + QString::number(response->status()) + u" for "_s + entry.name);
    }
    // The limit is applied again because an entry can be filled in without fromJson: 1000
    // announced bytes give a ceiling of 1000, 30000000 give 25165824.
    const qint64 ceiling = std::min(entry.bytes, MmPackIndexEntry::kMaxBytes);
    QByteArray bytes;
    try {
        for (;;) {
            // The limit starts anew with each piece, so a slow but steady download may take longer
            // than it in total.
            auto reading = response->next(kStallLimit);
            const std::optional<QByteArray> piece = co_await std::move(reading);
            if (!piece)
                break;
            bytes += *piece;
            // Checking after each piece stops an oversized body early instead of collecting it to
            // the end. It also means the progress callback never gets a received count above the
            // total.
            if (bytes.size() > ceiling)
                throw MmPackStoreException(entry.name + u" is larger than the index says \u2014 not kept"_s);
            if (onProgress)
                onProgress(bytes.size(), entry.bytes);
        }
    } catch (...) {
        // Also catches what the progress callback throws; the transfer is stopped and the same
        // exception goes on unchanged.
        cancel->cancel(NetError::of(NetError::Kind::Cancelled));
        throw;
    }
    // Too many bytes were ruled out in the loop, so only a short body is left to detect.
    if (bytes.size() < entry.bytes)
        throw MmPackStoreException(entry.name + u" arrived incomplete ("_s + QString::number(bytes.size()) + u" of "_s
            + QString::number(entry.bytes) + u" bytes)"_s);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (sha != entry.sha256) {
        logPacks(u"download_sha_mismatch", Json { { "id", entry.id } });
        throw MmPackStoreException(entry.name + u" does not match its published checksum \u2014 not kept"_s);
    }
    logPacks(u"downloaded", Json { { "id", entry.id }, { "v", entry.version }, { "bytes", bytes.size() } });
    co_return bytes;
}

} // namespace velkani
