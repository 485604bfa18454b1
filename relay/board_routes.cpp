/*
 * Publishes the board's X25519 public key, hands out proof-of-work challenges and takes abuse
 * reports. A report is checked for shape, then for proof, and only then are its items verified
 * against the accused account's registered identity key. Items that do not verify do not get the
 * report refused: they are kept and counted, and the answer says how many passed. The latest
 * reports stay in memory up to a fixed number.
 */
#include "relay/board_routes.h"

#include "app/util/json_parse.h"
#include "relay/board_evidence.h"
#include "relay/relay_db.h"
#include "relay/relay_server.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace velkani::relay {
namespace {

constexpr size_t kKeyBytes = 32;

// OpenSSL's private and public getters share one signature, so the caller picks which half to
// export by passing the function.
QByteArray rawKey(EVP_PKEY* key, int (*get)(const EVP_PKEY*, unsigned char*, size_t*))
{
    QByteArray out(qsizetype(kKeyBytes), '\0');
    size_t length = kKeyBytes;
    if (get(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 || length != kKeyBytes)
        throw std::runtime_error("abuse key export failed");
    return out;
}

// A text member of the report, never empty; refused otherwise.
QString requiredText(const Json& body, const char* key)
{
    // The text is not trimmed, so a value of spaces passes.
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
        throw RequestRefused("bad_report");
    return qstr(it->get<std::string>());
}

// Returns a reference into body, which must outlive its use. An empty list is accepted.
const Json& requiredList(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array())
        throw RequestRefused("bad_report");
    return *it;
}

} // namespace

BoardAbuseKey BoardAbuseKey::generate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("abuse key generation failed");
    BoardAbuseKey out;
    out.privateKey = rawKey(key.get(), EVP_PKEY_get_raw_private_key);
    out.publicKey = rawKey(key.get(), EVP_PKEY_get_raw_public_key);
    // A new pair gets a new id, so bindings made under an earlier run's key are told apart.
    const QByteArray digest = QCryptographicHash::hash(out.publicKey, QCryptographicHash::Sha256);
    // Six bytes make exactly eight base64 characters, so an id is "local-" plus eight. The URL
    // alphabet has no "|", the separator in the bound text that evidence tags cover.
    out.kid = QStringLiteral("local-")
        + QString::fromLatin1(digest.left(6).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return out;
}

void registerBoardRoutes(RelayServer& server, const BoardAbuseKey& key)
{
    // Built once and copied into the handler, so the route does not depend on key staying alive.
    // Only the id and the public half go in.
    const Json answer { { "kid", key.kid.toStdString() }, { "pub", key.publicKey.toBase64().toStdString() } };
    server.route("GET", QStringLiteral("/api/board/abuse/key"),
        [answer](const RelayRequest&) { return RelayResponse::json(200, answer); });
}

} // namespace velkani::relay

namespace velkani::relay {

BoardReports::BoardReports(RelayServer& server, const RelayDb& accounts, BoardAbuseKey key, int powBits)
    : m_accounts(accounts), m_key(std::move(key)), m_pow(powBits)
{
    // Must use m_key, because key has been moved from by now.
    registerBoardRoutes(server, m_key);
    // Challenges come from the same m_pow that later checks the report's proof.
    server.route("GET", QStringLiteral("/api/board/pow"),
        [this](const RelayRequest&) { return RelayResponse::json(200, m_pow.issue()); });
    server.route("POST", QStringLiteral("/api/board/abuse/report"),
        [this](const RelayRequest& request) { return report(request); });
    server.limitBody("POST", QStringLiteral("/api/board/abuse/report"), kMaxReportBytes);
}

QByteArray BoardReports::identityOf(const QString& account) const
{
    const std::optional<Json> doc = m_accounts.account(account);
    // An unknown account, a missing key and bad base64 all give an empty result, with which no
    // item verifies. The length is left for BoardEvidence to check.
    if (!doc || !doc->contains("identity_key") || !(*doc)["identity_key"].is_string())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString((*doc)["identity_key"].get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

RelayResponse BoardReports::report(const RelayRequest& request)
{
    const Json body = parseJson(request.body);
    // A missing version reads as null and is refused, as is the text "1".
    if (!body.is_object() || body.value("v", Json()) != Json(1))
        throw RequestRefused("bad_report");
    KeptReport kept;
    kept.reporter = requiredText(body, "reporter");
    kept.about = requiredText(body, "about");
    kept.scope = requiredText(body, "scope");
    const Json& items = requiredList(body, "items");
    const Json& context = requiredList(body, "context");
    // Placed before the account lookup and the key agreement, so a request without a valid proof
    // does not cause that work.
    if (!m_pow.verifyProof(body.value("pow", Json())))
        throw RequestRefused("pow", 403);
    // The accused sent the evidence and the reporter received it.
    const BoardEvidence check(m_key, identityOf(kept.about), kept.about, kept.reporter);
    // Three items of which two check out are answered with total 3 and verified 2. Context entries
    // are counted but not verified.
    for (const Json& item : items)
        kept.verified += check.verifies(item) ? 1 : 0;
    kept.evidence = int(items.size());
    kept.context = int(context.size());
    kept.evidenceItems = items;
    kept.contextItems = context;
    // The counter keeps rising when old reports are dropped, so ids are not reused.
    kept.id = QStringLiteral("r") + QString::number(++m_reports);
    // Makes room by dropping the oldest report, which is at the front.
    if (m_kept.size() >= kKeptReports)
        m_kept.erase(m_kept.begin());
    m_kept.push_back(kept);
    return RelayResponse::json(200,
        Json { { "ok", true }, { "id", kept.id }, { "total", kept.evidence }, { "context", kept.context },
            { "verified", kept.verified } });
}

} // namespace velkani::relay
