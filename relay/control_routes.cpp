/*
 * Steers how the relay treats accounts and devices, from direct calls or from "/admin/" routes
 * that end in the same methods. Moves are kept here and applied by a hook on the server, which
 * sees a request and either lets it pass or answers in its place. Holds and announcements are
 * written into the live routes' joinRefusal and joinResponse, where they stay until replaced or
 * cleared. The two GET routes only read what the live routes have collected.
 */
#include "relay/control_routes.h"

#include "app/util/json_parse.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_server.h"

namespace velkani::relay {

namespace {

// The scheme must be spelled exactly "Bearer " with one space; anything else counts as no token.
std::optional<QString> bearerOf(const RelayRequest& request)
{
    const QByteArray auth = request.header("authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(auth.mid(7));
}

QString textIn(const Json& body, const char* key)
{
    return body.is_object() && body.contains(key) && body[key].is_string() ? qstr(body[key].get<std::string>())
                                                                           : QString();
}

// Throws unless the body is a JSON object, so the admin handlers can look up members without
// checking that first.
Json bodyOf(const RelayRequest& request)
{
    Json body = parseJson(request.body);
    if (!body.is_object())
        throw RequestRefused("bad_json");
    return body;
}

} // namespace

RelayControl::RelayControl(RelayServer& server, LiveRoutes& live, RelayDb& db)
    : m_server(server), m_live(live), m_db(db)
{
    // Finds the account by the bearer token, else by the "token" query value, else, for a login
    // challenge, by the identity key in the body. The first kind present decides: an unknown
    // bearer token does not fall through to the query. Returning none lets the request go on.
    m_server.addHook([this](const RelayRequest& request) -> std::optional<HookAction> {
        // Without moves, requests are spared the database lookup.
        if (m_moves.empty())
            return std::nullopt;
        std::optional<QString> account;
        if (const auto token = bearerOf(request))
            account = m_db.accountForToken(*token);
        else if (request.query.hasQueryItem(QStringLiteral("token")))
            account = m_db.accountForToken(request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
        else if (request.path == u"/api/login/challenge") {
            const Json body = parseJson(request.body);
            account = m_db.accountByIdentity(textIn(body, "identity_key"));
        }
        const auto move = account ? m_moves.find(*account) : m_moves.end();
        // Only the port the account left is closed to it. The same account arriving on another
        // port passes, so one server can play both the old and the new home.
        if (move == m_moves.end() || move->second.fromPort != request.localPort)
            return std::nullopt;
        if (request.path == u"/socket/websocket")
            return HookAction::refuse(403);
        return HookAction::answer(RelayResponse::json(
            421, Json { { "error", "account_moved" }, { "endpoint", move->second.endpoint.toStdString() } }));
    });
}

void RelayControl::moveAccount(const QString& account, const QString& endpoint, quint16 fromPort)
{
    // An account has one move at a time; a second call replaces the first.
    m_moves[account] = Move { endpoint, fromPort };
}

void RelayControl::holdDevices(const QString& reason, const std::optional<QString>& eraseAt)
{
    Json refusal { { "reason", reason.toStdString() } };
    if (eraseAt)
        refusal["erase_at"] = eraseAt->toStdString();
    m_live.joinRefusal = std::move(refusal);
}

void RelayControl::releaseDevices()
{
    m_live.joinRefusal.reset();
}

void RelayControl::announceMediaLimit(std::optional<qint64> bytes)
{
    // Erasing an absent key does nothing, but joinResponse must already be a JSON object, since
    // erase() throws on a null value.
    if (bytes)
        m_live.joinResponse["limits"] = Json { { "media_bytes", *bytes } };
    else
        m_live.joinResponse.erase("limits");
}

void RelayControl::announceEchoes(std::optional<Json> echoes)
{
    if (echoes)
        m_live.joinResponse["echoes"] = std::move(*echoes);
    else
        m_live.joinResponse.erase("echoes");
}

void RelayControl::announceMediaE2ee(std::optional<bool> allowed)
{
    // Three states reach the client: allowed, not allowed, and no "calls" member at all.
    if (allowed)
        m_live.joinResponse["calls"] = Json { { "media_e2ee", *allowed } };
    else
        m_live.joinResponse.erase("calls");
}

void RelayControl::sendVerifyCode(const QString& account, const Json& payload)
{
    m_live.push(account, QStringLiteral("verify:code"), payload);
}

void RelayControl::addAdminRoutes()
{
    // Anyone who reaches these can act for any account: loopback peers only.
    const auto admin = [this](auto handle) {
        // The peer is checked before the body is parsed. If the check or the handler throws, the
        // "ok" answer is never built.
        return [handle](const RelayRequest& request) {
            if (!request.peerAddress.isLoopback())
                throw RequestRefused("forbidden", 403);
            handle(bodyOf(request));
            return RelayResponse::json(200, Json { { "ok", true } });
        };
    };
    m_server.route("POST", QStringLiteral("/admin/verify_code"), admin([this](const Json& body) {
        Json payload = Json::object();
        // Copies only these members, each with the type it came in, which keeps "account" out of
        // the frame. A member that is missing stays missing and does not become null.
        for (const char* key : { "ticket", "otp", "purpose", "until", "gate" }) {
            if (body.contains(key))
                payload[key] = body[key];
        }
        sendVerifyCode(textIn(body, "account"), payload);
    }));
    m_server.route("POST", QStringLiteral("/admin/move"), admin([this](const Json& body) {
        // A missing or non-integer port becomes 0 and is refused. The range is checked before the
        // cast to quint16, which would otherwise turn 70000 into 4464.
        const qint64 port
            = body.contains("from_port") && body["from_port"].is_number_integer() ? body["from_port"].get<qint64>() : 0;
        if (port <= 0 || port > 65535)
            throw RequestRefused("bad_port");
        moveAccount(textIn(body, "account"), textIn(body, "endpoint"), quint16(port));
    }));
    m_server.route("POST", QStringLiteral("/admin/hold"), admin([this](const Json& body) {
        const QString eraseAt = textIn(body, "erase_at");
        holdDevices(textIn(body, "reason"), eraseAt.isEmpty() ? std::nullopt : std::optional<QString>(eraseAt));
    }));
    m_server.route("POST", QStringLiteral("/admin/release"), admin([this](const Json&) { releaseDevices(); }));
    m_server.route("POST", QStringLiteral("/admin/media_limit"), admin([this](const Json& body) {
        // A body without an integer "bytes", such as {}, takes the announced limit away. The two
        // routes below clear their settings in the same way.
        announceMediaLimit(body.contains("bytes") && body["bytes"].is_number_integer()
                ? std::optional<qint64>(body["bytes"].get<qint64>())
                : std::nullopt);
    }));
    m_server.route("POST", QStringLiteral("/admin/echoes"), admin([this](const Json& body) {
        announceEchoes(
            body.contains("echoes") && body["echoes"].is_object() ? std::optional<Json>(body["echoes"]) : std::nullopt);
    }));
    m_server.route("POST", QStringLiteral("/admin/media_e2ee"), admin([this](const Json& body) {
        announceMediaE2ee(body.contains("allowed") && body["allowed"].is_boolean()
                ? std::optional<bool>(body["allowed"].get<bool>())
                : std::nullopt);
    }));
    // Wraps a function that picks a list from the live routes. It has its own loopback check
    // because admin() insists on a JSON body, which these GET requests do not need.
    const auto listing = [this](auto list) {
        return [this, list](const RelayRequest& request) {
            if (!request.peerAddress.isLoopback())
                throw RequestRefused("forbidden", 403);
            Json items = Json::array();
            for (const Json& item : list(m_live))
                items.push_back(item);
            return RelayResponse::json(200, Json { { "items", std::move(items) } });
        };
    };
    // The return type is spelled out so that the lambda returns a reference; a deduced type would
    // copy the whole deque.
    m_server.route("GET", QStringLiteral("/admin/envelopes"),
        listing([](const LiveRoutes& live) -> const std::deque<Json>& { return live.envelopes(); }));
    m_server.route("GET", QStringLiteral("/admin/rings_done"),
        listing([](const LiveRoutes& live) -> const std::deque<Json>& { return live.ringsDone(); }));
}

} // namespace velkani::relay
