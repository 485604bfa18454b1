/*
 * Keeps signed language packs in a local folder and fetches published ones over HTTP. The network
 * half turns the index into entries with fetchIndex and parseIndex, and download returns bytes
 * that match an entry's size and checksum without storing them. The disk half takes those bytes
 * through save, setActiveCode records the choice, and restore follows it back through activeCode,
 * loadInstalled and open to Lang. The signature is checked in open, each time a pack is loaded.
 * Both halves identify a pack file by the SHA-256 of its complete bytes.
 */
#include "app/l10n/lang_pack_store.h"

#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/l10n_errors.h"
#include "app/l10n/lang.h"
#include "app/l10n/lang_pack_file.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/net_error.h"
#include "app/util/clock.h"
#include "app/util/json.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <set>

namespace velkani {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

const QString kIndexPath = u"/downloads/packs/lang/index.json"_s;
const QString kPacksPath = u"/downloads/packs/lang/"_s;
const QString kActiveFile = u"active"_s;
const QString kPackSuffix = u".vlkpack"_s;
constexpr qint64 kMaxPackBytes = 4 * 1024 * 1024;
constexpr int kMaxNameLength = 40;
constexpr auto kIndexLimit = 15s; // the whole index response
constexpr auto kPackHeaders = 30s; // a pack's response headers
constexpr auto kPackChunk = 60s; // each piece of a pack's body

// The type name part of the log's error text, without the message.
QString kindOf(const std::exception& error)
{
    return EventLog::errText(error).section(u": "_s, 0, 0);
}

std::optional<QString> stringMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<QString>();
}

bool fullMatch(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

// Checks an index item in full before any of it is kept; a single bad required field yields none,
// and parseIndex then drops that item while the rest of the list stays usable.
std::optional<LangIndexEntry> entryOf(const Json& item, const QString& origin)
{
    // The character set has no slash, so the URL built from the name stays directly under
    // kPacksPath.
    static const QRegularExpression filePattern(u"^[a-z0-9_.-]{1,64}\\.vlkpack$"_s);
    static const QRegularExpression shaPattern(u"^[0-9a-f]{64}$"_s);
    if (!item.is_object())
        return std::nullopt;
    LangIndexEntry entry;
    const auto code = stringMember(item, "code");
    const auto name = stringMember(item, "name");
    const auto file = stringMember(item, "file");
    const auto sha = stringMember(item, "sha256");
    const auto bytes = item.find("bytes");
    const auto size = bytes == item.end() ? std::nullopt : jsonInteger(*bytes, { .min = 1, .max = kMaxPackBytes });
    // name->size() counts UTF-16 units, so a character outside the basic plane uses two of the 40.
    // The short-circuit order matters: each optional is tested before it is dereferenced.
    if (!code || !isLanguageCode(*code) || !name || name->isEmpty() || name->size() > kMaxNameLength || !file
        || !fullMatch(filePattern, *file) || !sha || !fullMatch(shaPattern, *sha) || !size)
        return std::nullopt;
    entry.code = *code;
    entry.name = *name;
    const auto english = stringMember(item, "english");
    entry.english = english && !english->isEmpty() ? *english : *code;
    entry.file = *file;
    entry.bytes = *size;
    entry.sha256 = *sha;
    entry.url = origin + kPacksPath + *file;
    return entry;
}

// Cancels `cancel` after `limit`, unless the returned handle goes first.
std::unique_ptr<ScheduledCall> cancelAfter(std::chrono::milliseconds limit, const std::shared_ptr<Cancel>& cancel)
{
    std::function<void()> fire = [cancel] { cancel->cancel(NetError::of(NetError::Kind::TimedOut)); };
    return Clock::instance().schedule(limit, std::move(fire));
}

} // namespace

QString LangIndexEntry::sizeLabel() const
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // Just under the switch, 1048575 bytes give (1048575 + 1023) / 1024 = 1024, shown as "1024
    // KB"; one byte more shows "1.0 MB".
    if (bytes >= mebibyte)
        return QString::number(double(bytes) / double(mebibyte), 'f', 1) + u" MB"_s;
    return QString::number((bytes + 1023) / 1024) + u" KB"_s;
}

LangStore::Settings LangStore::defaults()
{
    return Settings {
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/lang"_s,
        Deployment::current().webOrigin,
        StickerPackFile::publisherKey(),
    };
}

LangStore::LangStore(HttpClient& client, Settings settings) : m_client(client), m_settings(std::move(settings))
{
}

QString LangStore::pathOf(const QString& fileName) const
{
    return m_settings.folder + u'/' + fileName;
}

QString LangStore::host() const
{
    return QUrl(m_settings.origin).host();
}

QString LangStore::shaHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<const LangPack> LangStore::restore() const
{
    const auto code = activeCode();
    auto pack = code ? loadInstalled(*code) : nullptr;
    // Called with null too, so a failed load also replaces whatever pack was in use before.
    Lang::instance().use(pack);
    return pack;
}

std::optional<QString> LangStore::activeCode() const
{
    QFile file(pathOf(kActiveFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString code = QString::fromUtf8(file.readAll()).trimmed();
    // The file is outside input: only a well-formed code may later name a pack file.
    if (code.isEmpty() || !isLanguageCode(code))
        return std::nullopt;
    return code;
}

void LangStore::setActiveCode(const std::optional<QString>& code) const
{
    if (!code || *code == u"en"_s) {
        QFile::remove(pathOf(kActiveFile));
        return;
    }
    if (!isLanguageCode(*code) || !QDir().mkpath(m_settings.folder))
        return;
    QFile file(pathOf(kActiveFile));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(code->toUtf8());
        file.flush();
    }
}

std::shared_ptr<const LangPack> LangStore::loadInstalled(const QString& code) const
{
    const auto fileName = LangPackFile::fileNameFor(code);
    // A pack that is not installed is no error here, so it returns before the try block and leaves
    // no log entry.
    if (!fileName || !QFile::exists(pathOf(*fileName)))
        return nullptr;
    try {
        QFile file(pathOf(*fileName));
        if (!file.open(QIODevice::ReadOnly))
            throw StorageWriteError("cannot read language pack");
        return open(code, file.readAll());
    } catch (const std::exception& error) {
        EventLog::instance().log(u"lang", u"load_fail", Json { { "code", code }, { "err", kindOf(error) } });
        return nullptr;
    }
}

std::shared_ptr<const LangPack> LangStore::open(const QString& code, const QByteArray& bytes) const
{
    const QByteArray payload = StickerPackFile::verifiedPayload(bytes, m_settings.publisher);
    // The hash covers the signed file, not the payload, which makes it comparable with installed()
    // and with the index's sha256.
    return LangPackFile::openRequested(code, payload, shaHex(bytes));
}

std::map<QString, QString> LangStore::installed() const
{
    std::map<QString, QString> packs;
    // The filter passes over a "de.vlkpack.new" left by an interrupted save, since that name does
    // not end in the suffix.
    const QStringList names = QDir(m_settings.folder).entryList({ u"*"_s + kPackSuffix }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString code = name.chopped(kPackSuffix.size());
        if (!isLanguageCode(code))
            continue;
        QFile file(pathOf(name));
        if (!file.open(QIODevice::ReadOnly))
            break;
        packs[code] = shaHex(file.readAll());
    }
    return packs;
}

void LangStore::save(const QString& code, const QByteArray& bytes) const
{
    const auto fileName = LangPackFile::fileNameFor(code);
    if (!fileName)
        throw LangFormatError(LangFormatError::Kind::NotAPack);
    if (!QDir().mkpath(m_settings.folder))
        throw StorageWriteError("cannot make the language folder");
    const QString target = pathOf(*fileName);
    // The temporary file sits in the same folder as the target, which keeps the rename within one
    // filesystem; a rename across two would fail.
    const QString temporary = target + u".new"_s;
    {
        QFile file(temporary);
        // A full disk can show as a short write or only when the buffer is flushed, so both are
        // checked before the rename makes the file visible. The block ends before that, which
        // closes the file.
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
            && file.flush();
        if (!written) {
            file.remove();
            throw StorageWriteError("cannot write language pack");
        }
    }
    // rename replaces an older pack in one step, so readers see either file whole.
    std::error_code ec;
    // QFile::rename would refuse while an older pack exists. The error_code form reports failure
    // without throwing, which leaves room to delete the temporary file first.
    std::filesystem::rename(temporary.toStdString(), target.toStdString(), ec);
    if (ec) {
        QFile::remove(temporary);
        throw StorageWriteError("cannot move language pack into place");
    }
}

void LangStore::remove(const QString& code) const
{
    if (const auto fileName = LangPackFile::fileNameFor(code))
        QFile::remove(pathOf(*fileName));
}

std::vector<LangIndexEntry> LangStore::parseIndex(const QByteArray& text, const QString& origin)
{
    const Json document = parseJson(text);
    // contains comes before operator[], which must not be given a missing key on a const object.
    // The integer test is needed as well as the comparison, because 1.0 would compare equal to 1.
    if (document.is_discarded() || !document.is_object() || !document.contains("v")
        || !document["v"].is_number_integer() || document["v"] != 1 || !document.contains("langs")
        || !document["langs"].is_array())
        throw LangStoreException(u"The language list could not be read"_s);
    std::vector<LangIndexEntry> entries;
    std::set<QString> seen;
    for (const Json& item : document["langs"]) {
        auto entry = entryOf(item, origin);
        // Validity is tested first, so an invalid item does not use up its code: with a broken
        // "de" followed by two good ones, the first good one is kept.
        if (entry && seen.insert(entry->code).second)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

QCoro::Task<std::vector<LangIndexEntry>> LangStore::fetchIndex()
{
    const QString host = this->host();
    const QString origin = m_settings.origin;
    HttpRequest request;
    request.url = QUrl(origin + kIndexPath);
    request.timeout = kIndexLimit;
    request.cancel = Cancel::make();
    // The handle lives in the coroutine frame to keep the timer running across both awaits;
    // dropping it earlier would end the limit. The send and readAll carry 15 s each, which could
    // add up to 30, and this timer bounds their sum. It must be set up before request is moved.
    const auto limit = cancelAfter(kIndexLimit, request.cancel);
    int status = 0;
    QByteArray body;
    try {
        HttpResponse response = co_await m_client.send(std::move(request));
        status = response.status();
        if (status == 200)
            body = co_await response.readAll(kIndexLimit);
    } catch (const std::exception& error) {
        EventLog::instance().log(u"lang", u"index_unreachable", Json { { "host", host }, { "err", kindOf(error) } });
        throw LangStoreException(u"Could not reach "_s + host);
    }
    if (status != 200) {
        EventLog::instance().log(u"lang", u"index_status", Json { { "status", status } });
        if (status == 404)
            throw LangStoreException(u"No languages are published yet"_s);
        throw LangStoreException(host + u" answered "_s + QString::number(status));
    }
    // Parsed outside the try block so that an unreadable list keeps its own message instead of
    // becoming "Could not reach".
    std::vector<LangIndexEntry> entries = parseIndex(body, origin);
    co_return entries;
}

// The entry comes by value so that the coroutine frame owns it; a reference could dangle while the
// download is suspended.
QCoro::Task<QByteArray> LangStore::download(LangIndexEntry entry)
{
    const QString host = this->host();
    HttpRequest request;
    request.url = QUrl(entry.url);
    request.timeout = kPackHeaders;
    request.cancel = Cancel::make();
    const std::shared_ptr<Cancel> cancel = request.cancel;
    std::optional<HttpResponse> response;
    try {
        response.emplace(co_await m_client.send(std::move(request)));
    } catch (const std::exception&) {
        throw LangStoreException(u"Could not reach "_s + host);
    }
    if (response->status() != 200)
        throw LangStoreException(
            host + u" answered "_s + QString::number(response->status()) + u" for "_s + entry.english);

    // A stalled body fails with the transport's time-out, as any read would.
    QByteArray bytes;
    for (;;) {
        std::optional<QByteArray> chunk = co_await response->next(kPackChunk);
        if (!chunk)
            break;
        bytes += *chunk;
        // Checked after each chunk, so the buffer holds at most the declared size plus one chunk:
        // with 1000 declared, pieces of 600 and 600 stop at 1200 instead of reading on.
        if (bytes.size() > entry.bytes) {
            cancel->cancel(NetError::of(NetError::Kind::Cancelled));
            throw LangStoreException(entry.english + u" is larger than the list says \u2014 not kept"_s);
        }
    }
    // The loop already ruled out too many bytes, so a difference here means too few. Testing the
    // size before the hash gives a cut-off transfer its own message.
    if (bytes.size() != entry.bytes)
        throw LangStoreException(entry.english + u" arrived incomplete"_s);
    if (shaHex(bytes) != entry.sha256)
        throw LangStoreException(entry.english + u" does not match its published checksum \u2014 not kept"_s);
    EventLog::instance().log(u"lang", u"downloaded", Json { { "code", entry.code }, { "bytes", bytes.size() } });
    co_return bytes;
}

} // namespace velkani
