/*
 * Answers signed POST requests under "/v1/" and serves the bytes behind the links they hand out.
 * The POST handler checks the signature, then the time, then the member name, and only then gives
 * a planned answer or runs the operation. An upload goes through start, parts, a PUT to each link
 * and done; until done has joined the parts, the file is not among the account's items. The POST
 * handler and the two link handlers share one State, held in memory, and tell the time by its
 * clock.
 */
#include "relay/cloud_routes.h"

#include "app/util/json_parse.h"
#include "relay/relay_server.h"
#include "relay/relay_signatures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <deque>
#include <map>

namespace velkani::relay {

namespace {

// How far a request's "ts" may lie from the service's clock.
constexpr qint64 kSkewSeconds = 300;
// How long a part-upload or download link works.
constexpr qint64 kLinkLifeMs = 15 * 60 * 1000;
// Links handed out by one "parts" request.
constexpr qint64 kLinksPerAsk = 64;

// Malformed text gives empty bytes, just as empty text does, so a caller that must tell them apart
// has to decode for itself, as "profile" does.
QByteArray fromB64Url(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString textIn(const Json& body, const char* key)
{
    return body.contains(key) && body[key].is_string() ? qstr(body[key].get<std::string>()) : QString();
}

// A missing member and one of another type both give none. A number written with a fraction, such
// as 5.0, is not an integer here either.
std::optional<qint64> integerIn(const Json& body, const char* key)
{
    if (!body.contains(key) || !body[key].is_number_integer())
        return std::nullopt;
    return body[key].get<qint64>();
}

QString token()
{
    // 16 bytes from the system's generator become 32 hex digits. Upload ids and link addresses
    // both come from here, and a link is protected by nothing but its address being hard to guess.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

bool isMemberName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{14}-[0-9a-f]{8}\.vlkb$)"));
    return pattern.match(name).hasMatch();
}

// Operations whose "name" must be a member name.
bool namesMember(const QString& operation)
{
    // Operations left out, such as "list" and "wipe", work on the whole account, so their requests
    // may omit the name.
    static const QStringList named { QStringLiteral("start"), QStringLiteral("parts"), QStringLiteral("done"),
        QStringLiteral("abort"), QStringLiteral("get"), QStringLiteral("del") };
    return named.contains(operation);
}

RelayResponse refused(int status, const char* word)
{
    return RelayResponse::json(status, Json { { "error", word } });
}

QByteArray etagOf(const QByteArray& bytes)
{
    // The double quotes are part of the value: done() compares the client's text with all of it,
    // so an ETag sent back without them is refused.
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + '"';
}

} // namespace

// Everything the service stores, with the operations that need more than a few lines. The route
// handlers hold a reference to it, so it has to stay at one address for as long as they can run.
struct CloudService::State {
    struct Upload {
        QString pub;
        QString name;
        qint64 size = 0;
        // Taken from the service when the upload starts, so a later setPartSize() does not change
        // the lengths expected of an upload under way.
        qint64 partSize = 0;
        qint64 count = 0;
        // Part number to its bytes and ETag.
        std::map<qint64, std::pair<QByteArray, QByteArray>> parts;

        // The length part n must have: a full part, or what is left for the last one. With size
        // 20,000,000 and parts of 8,388,608, part 3 is min(20,000,000, 25,165,824) - 16,777,216 =
        // 3,222,784 bytes.
        qint64 lengthOf(qint64 n) const { return std::min(size, partSize * n) - partSize * (n - 1); }
    };
    struct Account {
        std::map<QString, QByteArray> items;
        // None until a snapshot is stored, which keeps "no profile" apart from an empty one.
        std::optional<QByteArray> profile;
    };
    struct Link {
        QString upload; // the upload id of a part link, empty for a download
        qint64 n = 0;
        QString pub;
        QString name;
        qint64 expiresMs = 0;
    };

    std::function<qint64()> nowMs;
    // Planned answers by operation, used up from the front in the order they were queued.
    std::map<QString, std::deque<RelayResponse>> once;
    std::map<QString, Account> accounts;
    std::map<QString, Upload> uploads;
    std::map<QString, Link> links;
    qint64 partSize = kPartSize;
    int failStatus = 0;
    int failTimes = 0;
    std::optional<qint64> shortDownload;
    int partPuts = 0;

    QString link(const QString& origin, const QString& kind, Link target)
    {
        const QString address = token();
        // Set here for each link, so the 0 that callers pass as expiry is never used.
        target.expiresMs = nowMs() + kLinkLifeMs;
        links[address] = std::move(target);
        return origin + u'/' + kind + u'/' + address;
    }
    // The live link at `address`, else none (and an expired one is dropped).
    const Link* liveLink(const QString& address)
    {
        const auto found = links.find(address);
        if (found == links.end())
            return nullptr;
        // A link still works in the very millisecond it expires.
        if (found->second.expiresMs < nowMs()) {
            links.erase(found);
            return nullptr;
        }
        return &found->second;
    }

    RelayResponse start(const QString& pub, const QString& name, const Json& body)
    {
        const std::optional<qint64> size = integerIn(body, "size");
        if (!size || *size < 0)
            return refused(400, "bad_upload");
        const QString id = token();
        // Rounds up, and gives an empty file one part of length 0 so that it takes the same path
        // as the others. 20,000,000 bytes in parts of 8,388,608 make 3 parts.
        const qint64 count = std::max<qint64>(1, (*size + partSize - 1) / partSize);
        uploads[id] = Upload { pub, name, *size, partSize, count, {} };
        return RelayResponse::json(200, Json { { "upload_id", id }, { "part_size", partSize }, { "parts", count } });
    }

    RelayResponse parts(const Upload& upload, const QString& id, const QString& origin, const Json& body)
    {
        // A missing "from" or "count" becomes 0 and is refused below, while a count above the
        // limit is cut down without an error, so the client has to ask again for the rest.
        const qint64 from = integerIn(body, "from").value_or(0);
        const qint64 count = std::min(integerIn(body, "count").value_or(0), kLinksPerAsk);
        if (from < 1 || count < 1)
            return refused(400, "bad_parts");
        Json out = Json::array();
        // Stops at the last part: for an upload of 3 parts, from 2 and count 10 give links for 2
        // and 3. Starting past the end gives an empty list, not an error.
        for (qint64 n = from; n < from + count && n <= upload.count; ++n)
            out.push_back(Json { { "n", n },
                { "url", link(origin, QStringLiteral("put"), Link { id, n, upload.pub, upload.name, 0 }) } });
        return RelayResponse::json(200, Json { { "parts", out } });
    }

    // Turns a finished upload into a stored item. It takes the iterator so that it can erase the
    // upload at the end; a refusal leaves the upload and its parts as they were, and the client
    // can try again.
    RelayResponse done(Account& account, std::map<QString, Upload>::iterator upload, const Json& body)
    {
        const Json& records = body.contains("parts") ? body["parts"] : Json();
        if (!records.is_array() || qint64(records.size()) != upload->second.count)
            return refused(400, "bad_parts");
        qint64 n = 1;
        // The records must name parts 1 to count in that order, each with the ETag its PUT was
        // given. The search result is compared with end() before its ETag is read, so a part that
        // never arrived is refused, not dereferenced.
        for (const Json& record : records) {
            const auto part = upload->second.parts.find(n);
            if (!record.is_object() || integerIn(record, "n") != n || part == upload->second.parts.end()
                || textIn(record, "etag") != QString::fromLatin1(part->second.second))
                return refused(400, "bad_parts");
            ++n;
        }
        // Each part is let go as soon as it joins the whole, so the file is
        // held about once.
        QByteArray whole;
        whole.reserve(upload->second.size);
        // The map runs in order of part number, so the bytes join correctly whatever order the
        // parts arrived in.
        for (auto& [number, part] : upload->second.parts)
            whole += std::exchange(part.first, QByteArray());
        // An item already stored under this name is replaced.
        account.items[upload->second.name] = std::move(whole);
        uploads.erase(upload);
        return RelayResponse::json(200, Json::object());
    }

    RelayResponse putPart(const RelayRequest& request)
    {
        // Counted before any check, so refused and failed uploads count too.
        ++partPuts;
        const Link* target = liveLink(request.path.mid(5));
        // The upload may have been finished or aborted since the link was made, and then the link
        // is refused like an unknown one. A download link ends here as well, since its empty id
        // matches no upload.
        const auto upload = target ? uploads.find(target->upload) : uploads.end();
        if (upload == uploads.end())
            return RelayResponse::empty(403);
        // Comes after the link check, so a request with a dead link does not use up one of the
        // planned failures.
        if (failTimes > 0) {
            --failTimes;
            return RelayResponse::empty(failStatus);
        }
        if (request.body.size() != upload->second.lengthOf(target->n))
            return refused(400, "bad_length");
        const QByteArray etag = etagOf(request.body);
        // The link is not used up: sending the part again replaces its bytes and ETag.
        upload->second.parts[target->n] = { request.body, etag };
        RelayResponse answer = RelayResponse::empty(200);
        answer.headers.emplace_back("etag", etag);
        return answer;
    }

    RelayResponse getFile(const RelayRequest& request)
    {
        const Link* target = liveLink(request.path.mid(5));
        // A part link names an upload, so it cannot be used to fetch the stored file of the same
        // name.
        if (!target || !target->upload.isEmpty())
            return RelayResponse::empty(403);
        // The item is looked up now, not when the link was made: a file replaced since then is
        // sent in its new form, and a deleted one gives 404.
        const auto& items = accounts[target->pub].items;
        const auto item = items.find(target->name);
        if (item == items.end())
            return RelayResponse::empty(404);
        QByteArray bytes = item->second;
        // Cuts only this copy, so the stored item stays whole. The exchange clears the setting,
        // and the next download is complete again; a length beyond the file's end cuts nothing.
        if (shortDownload)
            bytes.truncate(*std::exchange(shortDownload, std::nullopt));
        return RelayResponse::text(200, std::move(bytes), "application/octet-stream");
    }
};

// The handlers capture this object and its state, so the service must live for as long as the
// server may call them.
CloudService::CloudService(RelayServer& server, QString region, std::function<qint64()> nowMs)
    : m_region(std::move(region)), m_state(std::make_unique<State>())
{
    m_state->nowMs = nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); };
    State& st = *m_state;

    server.routePrefix("POST", QStringLiteral("/v1/"), [this, &st](const RelayRequest& request) {
        const QString operation = request.path.mid(4);
        const QByteArray signature = fromB64Url(QString::fromLatin1(request.header("x-vlk-sig").value_or("")));
        const Json body = parseJson(request.body);
        if (!body.is_object())
            return refused(400, "bad_json");
        const QString pub = textIn(body, "pub");
        // The signature covers the operation's name and the body's exact bytes, so one made for
        // "list" does not fit "wipe", and the body must not be parsed and written out again before
        // this check.
        const QByteArray signedText = "velkani/cloud/v1|/v1/" + operation.toUtf8() + '|' + request.body;
        if (!ed25519Valid(fromB64Url(pub), signedText, signature))
            return refused(401, "bad_signature");
        // Recorded between the signature and time checks: stale or badly named requests are kept,
        // wrongly signed ones are not.
        m_requests.push_back(Captured { operation, request.body, request.header("x-vlk-sig").value_or("") });
        // "ts" is in seconds while the clock gives milliseconds. A difference of exactly 300
        // seconds still passes; 301 is stale.
        if (!body.contains("ts") || !body["ts"].is_number_integer()
            || std::abs(st.nowMs() / 1000 - body["ts"].get<qint64>()) > kSkewSeconds)
            return refused(401, "stale");
        const QString name = textIn(body, "name");
        if (namesMember(operation) && !isMemberName(name))
            return refused(400, "bad_name");
        // Returns before the account is touched, so a planned answer stands in for the operation
        // and leaves nothing behind. A request that failed a check above does not use it up.
        if (auto planned = st.once.find(operation); planned != st.once.end() && !planned->second.empty()) {
            RelayResponse answer = std::move(planned->second.front());
            planned->second.pop_front();
            return answer;
        }
        // Links lead back to the host the client itself named, so they reach the listener it is
        // already using.
        const QString origin = QStringLiteral("https://") + QString::fromLatin1(request.header("host").value_or(""));
        // Makes an empty account at a key's first use; there is no separate sign-up.
        State::Account& account = st.accounts[pub];
        if (operation == u"list") {
            Json items = Json::array();
            for (const auto& [stored, bytes] : account.items)
                items.push_back(Json { { "name", stored }, { "size", bytes.size() } });
            return RelayResponse::json(200, Json { { "items", items }, { "chains", m_chains } });
        }
        if (operation == u"wipe") {
            st.accounts.erase(pub);
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"profile") {
            // The snapshot uses the standard base64 alphabet with "+" and "/", unlike the key and
            // signature, which use the URL form.
            auto data = QByteArray::fromBase64Encoding(
                textIn(body, "data").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!data)
                return refused(400, "bad_data");
            account.profile = *data;
            return RelayResponse::json(200, Json::object());
        }
        if (operation == u"profile_get") {
            if (!account.profile)
                return refused(404, "no_profile");
            return RelayResponse::json(200, Json { { "data", account.profile->toBase64().toStdString() } });
        }
        if (operation == u"start")
            return st.start(pub, name, body);
        if (operation == u"get") {
            if (!account.items.count(name))
                return refused(404, "not_found");
            const QString url = st.link(origin, QStringLiteral("get"), State::Link { {}, 0, pub, name, 0 });
            return RelayResponse::json(200, Json { { "url", url }, { "size", account.items[name].size() } });
        }
        if (operation == u"del") {
            // Deleting a name that is not stored also succeeds, so a repeated request does no
            // harm.
            account.items.erase(name);
            return RelayResponse::json(200, Json::object());
        }
        const QString id = textIn(body, "upload_id");
        const auto upload = st.uploads.find(id);
        // An upload id counts only together with the key and name it was started with; another
        // account's id is treated as no upload at all.
        const bool ownUpload = upload != st.uploads.end() && upload->second.pub == pub && upload->second.name == name;
        if (operation == u"abort") {
            // Answers 200 even when there is nothing to drop, so abort can be repeated.
            if (ownUpload)
                st.uploads.erase(upload);
            return RelayResponse::json(200, Json::object());
        }
        if (operation != u"parts" && operation != u"done")
            return refused(404, "unknown_operation");
        if (!ownUpload)
            return refused(404, "no_upload");
        return operation == u"parts" ? st.parts(upload->second, id, origin, body) : st.done(account, upload, body);
    });

    // The link is the capability: its random address names the part or the
    // file, until it expires.
    server.routePrefix(
        "PUT", QStringLiteral("/put/"), [&st](const RelayRequest& request) { return st.putPart(request); });
    server.routePrefix(
        "GET", QStringLiteral("/get/"), [&st](const RelayRequest& request) { return st.getFile(request); });
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
CloudService::~CloudService() = default;

void CloudService::answerOnce(const QString& operation, int status, QByteArray body)
{
    // The body is passed on as given and not parsed, so it need not be valid JSON.
    RelayResponse answer = RelayResponse::text(status, std::move(body), "application/json");
    m_state->once[operation].push_back(std::move(answer));
}

void CloudService::setPartSize(qint64 bytes)
{
    // At least 1, because start() divides by it.
    m_state->partSize = std::max<qint64>(bytes, 1);
}

void CloudService::failParts(int status, int times)
{
    m_state->failStatus = status;
    m_state->failTimes = times;
}

void CloudService::shortenNextDownload(qint64 bytes)
{
    m_state->shortDownload = bytes;
}

int CloudService::partPuts() const
{
    return m_state->partPuts;
}

std::vector<QString> CloudService::names(const QString& pub) const
{
    // Looks the account up with find(), so asking about an unknown key gives an empty list and
    // creates no account.
    std::vector<QString> out;
    const auto account = m_state->accounts.find(pub);
    if (account != m_state->accounts.end()) {
        for (const auto& [name, bytes] : account->second.items)
            out.push_back(name);
    }
    return out;
}

} // namespace velkani::relay
