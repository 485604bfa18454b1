/*
 * Signs blinded values within a daily allowance, and keeps the beacons that accounts publish for
 * others to page through. Each public handler first turns the bearer token into an account and
 * throws when there is none. Beacons are held by account and slot, and each write takes a new
 * rising id, which is what lets a reader ask only for what changed since its last page. Signing
 * counts are kept by account and day, and the signing key is made at first use.
 */
#include "relay/discovery_routes.h"

#include "app/util/json_parse.h"
#include "relay/account_lookup.h"
#include "relay/blind_signing_key.h"
#include "relay/item_queue.h"
#include "relay/relay_server.h"
#include "relay/relay_types.h"

#include <QDateTime>

#include <set>

namespace velkani::relay {

namespace {

constexpr int kKeyBits = 2048;
constexpr int kSlots = 2;
constexpr qsizetype kTokenChars = 43; // 32 bytes, base64url without padding
constexpr qsizetype kBoxBytes = 110;

QString discB64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives none for malformed text, so callers can tell it from text that decodes to nothing.
std::optional<QByteArray> discUnb64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

Json discBody(const RelayRequest& request)
{
    Json body = parseJson(request.body);
    if (!body.is_object())
        throw RequestRefused("bad_json");
    return body;
}

QString discText(const Json& body, const char* key)
{
    return body.contains(key) && body[key].is_string() ? qstr(body[key].get<std::string>()) : QString();
}

// A slot from a body member or query value: 0 when absent.
int slotOf(const std::optional<qint64>& value)
{
    // Callers pass -1 for a slot that was given but is not a number, so it is refused here and not
    // mistaken for an absent one.
    if (value && (*value < 0 || *value >= kSlots))
        throw RequestRefused("bad_slot");
    return value ? int(*value) : 0;
}

QString discToday()
{
    return QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

DiscoveryService::DiscoveryService(RelayServer& server, const AccountLookup& accounts, ItemQueue& queue)
    : today(discToday), m_server(server), m_accounts(accounts), m_queue(queue)
{
    const QString base = QStringLiteral("/api/discovery/");
    server.route("GET", base + QStringLiteral("key"), [this](const RelayRequest& r) { return publicKey(r); });
    server.route("POST", base + QStringLiteral("blind_sign"), [this](const RelayRequest& r) { return blindSign(r); });
    server.route("PUT", base + QStringLiteral("beacon"), [this](const RelayRequest& r) { return putBeacon(r); });
    server.route("DELETE", base + QStringLiteral("beacon"), [this](const RelayRequest& r) { return deleteBeacon(r); });
    server.route("GET", base + QStringLiteral("beacons"), [this](const RelayRequest& r) { return beacons(r); });
}

DiscoveryService::~DiscoveryService() = default;

// Makes the key at first need and keeps it until rotateKey(), so that creating the service does
// not wait for key generation.
BlindSigningKey& DiscoveryService::key()
{
    if (!m_key)
        m_key = BlindSigningKey::generate(kKeyBits);
    return *m_key;
}

// The new key is made at once. References taken from key() earlier are no longer valid, and
// signatures made before do not match the modulus published from now on.
void DiscoveryService::rotateKey()
{
    m_key.reset();
    key();
}

// The signing key and the last beacon id are kept. Ids therefore go on rising, and a "since" value
// a client holds from before still works.
void DiscoveryService::clear()
{
    m_beacons.clear();
    m_signedToday.clear();
    m_allowance = kDefaultDailyAllowance;
    m_accountsPerToken = kDefaultAccountsPerToken;
}

void DiscoveryService::queueKnock(const QString& account, const QString& from, const QString& text)
{
    // The text goes into "ciphertext" exactly as given; nothing is encrypted here.
    m_queue.enqueue(account, std::nullopt, Json { { "type", "knock" }, { "from", from }, { "ciphertext", text } });
}

QString DiscoveryService::accountOf(const RelayRequest& request) const
{
    const QByteArray auth = request.header("authorization").value_or(QByteArray());
    const std::optional<QString> account
        = auth.startsWith("Bearer ") ? m_accounts.accountForToken(QString::fromUtf8(auth.mid(7))) : std::nullopt;
    if (!account)
        throw RequestRefused("unauthorized", 401);
    return *account;
}

RelayResponse DiscoveryService::publicKey(const RelayRequest& request)
{
    // Called only because it throws for a missing or unknown token; the account itself is not
    // needed.
    accountOf(request);
    return RelayResponse::json(200, Json { { "n", discB64(key().modulus()) }, { "e", key().exponent() } });
}

RelayResponse DiscoveryService::blindSign(const RelayRequest& request)
{
    const QString account = accountOf(request);
    const Json body = discBody(request);
    if (!body.contains("blinded") || !body["blinded"].is_array())
        throw RequestRefused("bad_body");
    const int count = int(body["blinded"].size());
    if (count > kMaxBlindedPerRequest)
        throw RequestRefused("too_many");
    // A new pair of account and day starts at 0, so the allowance renews itself when the date
    // changes, without a reset.
    int& used = m_signedToday[{ account, today() }];
    // The request is taken whole or not at all: with an allowance of 10 and 8 used, asking for 3
    // signs none, while asking for 2 just fits.
    if (used + count > m_allowance)
        return RelayResponse::json(429, Json { { "error", "budget" }, { "budget", m_allowance } });
    Json sigs = Json::array();
    for (const Json& value : body["blinded"]) {
        const std::optional<QByteArray> blinded
            = value.is_string() ? discUnb64(qstr(value.get<std::string>())) : std::nullopt;
        const std::optional<QByteArray> signature = blinded ? key().rawSign(*blinded) : std::nullopt;
        // A value that cannot be decoded or signed gives null in its place, so the answers keep
        // the positions of the request. It still counts against the allowance.
        sigs.push_back(signature ? Json(discB64(*signature)) : Json(nullptr));
        ++used;
    }
    return RelayResponse::json(200, Json { { "sigs", sigs } });
}

RelayResponse DiscoveryService::putBeacon(const RelayRequest& request)
{
    const QString account = accountOf(request);
    const Json body = discBody(request);
    const QString token = discText(body, "token");
    const QString box = discText(body, "box");
    const std::optional<QByteArray> tokenBytes = discUnb64(token);
    const std::optional<QByteArray> boxBytes = discUnb64(box);
    if (token.size() != kTokenChars || !tokenBytes || !boxBytes || boxBytes->size() != kBoxBytes)
        throw RequestRefused("bad_beacon");
    // An absent slot means 0, but one that is present and not an integer becomes -1 and is
    // refused.
    const int slot
        = slotOf(body.contains("slot") && body["slot"].is_number_integer() ? std::optional(body["slot"].get<qint64>())
                : body.contains("slot")                                    ? std::optional<qint64>(-1)
                                                                           : std::nullopt);
    // The same number again in its slot only renews the box.
    const auto held = m_beacons.find({ account, slot });
    // The beacon gets a new id, so readers already past the old one see the new box. The claim
    // limit is not checked, so a holder can renew even after the limit was lowered.
    if (held != m_beacons.end() && held->second.token == token) {
        held->second = Beacon { ++m_lastId, token, box };
        return RelayResponse::json(200, Json { { "ok", true } });
    }
    // Counts the other accounts that hold this number; the asking account is left out. With a
    // limit of 3, two other holders still leave room, and three do not.
    std::set<QString> holders;
    for (const auto& [where, beacon] : m_beacons) {
        if (beacon.token != token)
            continue;
        if (where.first == account && where.second != slot)
            throw RequestRefused("same_number", 409);
        if (where.first != account)
            holders.insert(where.first);
    }
    if (int(holders.size()) >= m_accountsPerToken)
        throw RequestRefused("number_claimed", 409);
    // Whatever other number the slot held is replaced, but only after the checks above have
    // passed, so a refused request leaves the old beacon in place.
    m_beacons[{ account, slot }] = Beacon { ++m_lastId, token, box };
    return RelayResponse::json(200, Json { { "ok", true } });
}

RelayResponse DiscoveryService::deleteBeacon(const RelayRequest& request)
{
    const QString account = accountOf(request);
    if (request.query.hasQueryItem(QStringLiteral("slot"))) {
        bool ok = false;
        const qint64 value = request.query.queryItemValue(QStringLiteral("slot")).toLongLong(&ok);
        // Text that is not a number becomes -1 and is refused, so a mistyped slot cannot lead to
        // every slot being cleared, as leaving it out does.
        m_beacons.erase({ account, slotOf(ok ? value : -1) });
    } else {
        std::erase_if(m_beacons, [&](const auto& row) { return row.first.first == account; });
    }
    return RelayResponse::json(200, Json { { "ok", true } });
}

RelayResponse DiscoveryService::beacons(const RelayRequest& request)
{
    const QString account = accountOf(request);
    bool ok = false;
    // A missing "since" reads as empty text, which does not convert, so a first request has to
    // send 0.
    const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong(&ok);
    if (!ok || since < 0)
        throw RequestRefused("bad_since");
    // Beacons are stored by account and slot, so they are sorted by id here; paging depends on
    // that order.
    std::map<qint64, Json> byId;
    bool mine = false;
    for (const auto& [where, beacon] : m_beacons) {
        // Looks at every beacon, also those not newer than "since", so "mine" does not depend on
        // the page asked for.
        mine = mine || where.first == account;
        if (beacon.id > since)
            byId.emplace(beacon.id, Json { { "id", beacon.id }, { "t", beacon.token.left(16) }, { "b", beacon.box } });
    }
    Json rows = Json::array();
    // The id of the last row sent, or "since" itself when there is none. With ids 5, 8 and 9 and
    // since 5, the answer holds 8 and 9 and next is 9. When a page is full, the following request
    // goes on from its last row and skips nothing.
    qint64 next = since;
    for (auto& [id, row] : byId) {
        if (int(rows.size()) == kPageRows)
            break;
        rows.push_back(std::move(row));
        next = id;
    }
    return RelayResponse::json(200, Json { { "mine", mine }, { "next", next }, { "beacons", rows } });
}

void DiscoveryService::addAdminRoutes()
{
    // Anyone who reaches these can act for any account: loopback peers only.
    const auto admin = [](auto handle) {
        return [handle](const RelayRequest& request) {
            if (!request.peerAddress.isLoopback())
                throw RequestRefused("forbidden", 403);
            // A JSON object is required even where it is not used, so a rotate request has to send
            // at least {}.
            handle(discBody(request));
            return RelayResponse::json(200, Json { { "ok", true } });
        };
    };
    m_server.route("POST", QStringLiteral("/admin/discovery_rotate"), admin([this](const Json&) { rotateKey(); }));
    m_server.route("POST", QStringLiteral("/admin/discovery_allowance"),
        admin([this](const Json& body) { setDailyAllowance(body.value("signatures", kDefaultDailyAllowance)); }));
    m_server.route("POST", QStringLiteral("/admin/discovery_accounts"),
        admin([this](const Json& body) { setAccountsPerToken(body.value("accounts", kDefaultAccountsPerToken)); }));
    m_server.route("POST", QStringLiteral("/admin/knock"), admin([this](const Json& body) {
        queueKnock(discText(body, "account"), discText(body, "from"), discText(body, "text"));
    }));
}

} // namespace velkani::relay
