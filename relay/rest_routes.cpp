/*
 * Serves the relay's REST API: accounts and login, devices, published keys, blobs, PINs,
 * lost-device reports and a few lookups. registerRestRoutes creates one Rest object as a child of
 * the server and binds its methods to the routes. A handler typically resolves the bearer token to
 * a Caller, which holds a copy of the account document, changes that copy and writes it back with
 * save; a change that is not saved is lost. Bad input ends in an error answer or a thrown
 * RequestRefused. Accounts live in the database, open login challenges and publication budgets
 * only in memory.
 */
#include "relay/rest_routes.h"

#include "app/util/json_parse.h"
#include "relay/lost_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/relay_signatures.h"
#include "relay/security_notices.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <map>
#include <memory>

namespace velkani::relay {
namespace {

using Response = RelayResponse;

Response error(int status, const char* word)
{
    return Response::json(status, Json { { "error", word } });
}

// The request's JSON object; no body is an empty one, anything else is refused.
Json bodyOf(const RelayRequest& request)
{
    // Whitespace counts as no body too, so a route that needs no members works when the client
    // sends nothing.
    if (request.body.trimmed().isEmpty())
        return Json::object();
    Json parsed = parseJson(request.body);
    if (!parsed.is_object())
        throw RequestRefused("bad_json");
    return parsed;
}

using JsonKind = bool (Json::*)() const noexcept;

// A member the request must carry, of the kind given; refused with `word` otherwise.
const Json& required(const Json& object, const char* key, JsonKind kind, const char* word)
{
    // The result refers into object, which must outlive it. A missing member and one of the wrong
    // kind get the same refusal.
    const auto it = object.find(key);
    if (it == object.end() || !((*it).*kind)())
        throw RequestRefused(word);
    return *it;
}

// An empty string passes; callers that can't use one must test for it.
QString requiredText(const Json& object, const char* key, const char* word)
{
    return qstr(required(object, key, &Json::is_string, word).get<std::string>());
}

// A member that may be missing (empty) but, when there, is text.
QString optionalText(const Json& object, const char* key, const char* word)
{
    return object.contains(key) ? requiredText(object, key, word) : QString();
}

// {"key_id": integer, "public_key": text, ...}: the shape of every published prekey.
bool isPrekey(const Json& key)
{
    // contains must come before each lookup, because operator[] on a const object has no defined
    // result for a missing key.
    return key.is_object() && key.contains("key_id") && key["key_id"].is_number_integer() && key.contains("public_key")
        && key["public_key"].is_string();
}

// What registration keeps and hands out again: refused unless every key is of its shape.
void checkBundle(const Json& body)
{
    const char* word = "bad_bundle";
    if (requiredText(body, "identity_key", word).isEmpty() || requiredText(body, "signing_key", word).isEmpty())
        throw RequestRefused(word);
    const Json& signedPrekey = required(body, "signed_prekey", &Json::is_object, word);
    if (!isPrekey(signedPrekey))
        throw RequestRefused(word);
    // Called for the check alone: isPrekey does not ask for a signature, since one-time prekeys
    // need none.
    required(signedPrekey, "signature", &Json::is_string, word);
    if (body.contains("one_time_prekeys")) {
        const Json& prekeys = required(body, "one_time_prekeys", &Json::is_array, word);
        if (!std::all_of(prekeys.begin(), prekeys.end(), isPrekey))
            throw RequestRefused(word);
    }
    if (body.contains("registration_id"))
        required(body, "registration_id", &Json::is_number_integer, word);
    if (body.contains("pq_signed_prekey"))
        required(body, "pq_signed_prekey", &Json::is_object, word);
    optionalText(body, "pq_signing_key", word);
}

// The lenient counterpart of requiredText: a missing member and one that is not text both read as
// empty.
QString textIn(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

// bytes must be a multiple of 4: the generator fills bytes / 4 words, and a remainder would stay
// uninitialised. 32 bytes give 43 characters, 24 give 32.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The same rule on multiples of 4 holds. The result has no dot, which the blob routes rely on to
// tell plain ids from capability ids.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// Strict: one character outside the standard alphabet, the URL forms '-' and '_' included, makes
// the whole text invalid instead of being skipped.
std::optional<QByteArray> base64Of(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool ed25519Verify(const QString& publicKeyB64, const QByteArray& message, const QString& signatureB64)
{
    const auto key = base64Of(publicKeyB64);
    const auto signature = base64Of(signatureB64);
    return key && signature && ed25519Valid(*key, message, *signature);
}

// The relay token of an "authorization: Bearer <token>" header.
std::optional<QString> bearerOf(const RelayRequest& request)
{
    // A missing header becomes an empty value and fails the prefix test. The scheme is matched in
    // this exact spelling; "Bearer " with nothing after it gives an empty token, not none.
    const QByteArray auth = request.header("authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(auth.mid(7));
}

// An id from a path: the rest after the prefix, one segment.
std::optional<QString> segmentAfter(const RelayRequest& request, const QString& prefix)
{
    // Cuts by length without comparing, so pass the prefix the route was added under. With
    // "/api/keys/", the path "/api/keys/abc" gives "abc" and "/api/keys/a/b" gives none.
    const QString rest = request.path.mid(prefix.size());
    if (rest.isEmpty() || rest.contains(u'/'))
        return std::nullopt;
    return rest;
}

// The routes' state; a child of the server, so it lives exactly as long as the routes.
class Rest : public QObject {
public:
    // db and pow are kept as references, so both must outlive the routes. A clock in the options
    // replaces the system one, and the delays below then run on its time.
    Rest(RelayServer& server, RelayDb& db, RelayPow& pow, RestOptions options)
        : QObject(&server), m_db(db), m_pow(pow), m_options(std::move(options))
    {
        if (!m_options.nowMs)
            m_options.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }

    qint64 now() const { return m_options.nowMs(); }
    static QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

    // An authenticated account for one request. doc is a copy of the stored document, so an edit
    // lasts only once save has written it back.
    struct Caller {
        QString id;
        Json doc;
    };

    // A missing, malformed or unknown token gives none. An id found for a token must have a stored
    // account, since the document is read without a check.
    std::optional<Caller> caller(const RelayRequest& request) const
    {
        const auto token = bearerOf(request);
        const auto id = token ? m_db.accountForToken(*token) : std::nullopt;
        if (!id)
            return std::nullopt;
        return Caller { *id, *m_db.account(*id) };
    }

    // The device whose token the request carries; none when it carries none of this account's.
    std::optional<QString> deviceOf(const Json& doc, const RelayRequest& request) const
    {
        const auto token = request.header("x-velkani-device");
        // Without this, an empty header would be compared with the empty text that textIn gives
        // for a device without a token.
        if (!token || token->isEmpty())
            return std::nullopt;
        for (const Json& device : doc.value("devices", Json::array())) {
            // Compared through the database's secrets, not as plain strings; the PIN and the
            // recovery code are checked the same way.
            if (m_db.secrets().matches(textIn(device, "token"), QString::fromUtf8(*token)))
                return textIn(device, "device_id");
        }
        return std::nullopt;
    }

    // Hands over the whole document, not a change, so a stale copy must not be saved after a newer
    // one.
    void save(const Caller& c) { m_db.saveAccount(c.id, textIn(c.doc, "identity_key"), c.doc); }

    // Checks a PIN against the account's verifier, counting wrong tries and
    // locking after the last; none when it matches (or no PIN is set).
    std::optional<Response> checkPin(Caller& c, const Json& body, const char* key = "pin")
    {
        // operator[] adds a null for a missing pin, which is_string rejects, so an account without
        // a PIN passes.
        if (!c.doc["pin"].is_string())
            return std::nullopt;
        // While the lock runs even the right PIN is refused, and no try is counted. It ends by
        // time alone; the old value may stay in the document.
        const qint64 lockedUntil = c.doc.value("locked_until", qint64(0));
        if (lockedUntil > now())
            return Response::json(403, Json { { "error", "pin_locked" }, { "until", iso(lockedUntil) } });
        const QString given = textIn(body, key);
        if (given.isEmpty())
            return error(403, "pin_required");
        if (m_db.secrets().matches(textIn(c.doc, "pin"), given)) {
            c.doc["tries_left"] = m_options.pinTries;
            save(c);
            return std::nullopt;
        }
        // With pinTries 3, wrong tries leave 2, then 1, and the third gives 0 and locks. The count
        // goes back to 3 at that moment, ready for when the lock ends. The count is saved here,
        // because callers return the refusal without saving.
        const int left = c.doc.value("tries_left", m_options.pinTries) - 1;
        if (left <= 0) {
            c.doc["tries_left"] = m_options.pinTries;
            c.doc["locked_until"] = now() + m_options.pinLockMs;
            notice(c, "pin_locked", Json { { "until", iso(now() + m_options.pinLockMs) } });
            save(c);
            return Response::json(
                403, Json { { "error", "pin_locked" }, { "until", iso(now() + m_options.pinLockMs) } });
        }
        c.doc["tries_left"] = left;
        notice(c, "pin_wrong", Json::object());
        save(c);
        return Response::json(403, Json { { "error", "pin_wrong" }, { "tries_left", left } });
    }

    // Sets a new PIN and share; the old share becomes the previous one.
    QString setPin(Caller& c, const QString& pin)
    {
        // Must run before the new share is written, or the old one would be lost. Only one earlier
        // share is kept: a further change overwrites it and starts the delay again. The first PIN
        // finds no share to keep.
        if (c.doc["share"].is_string())
            c.doc["previous_share"]
                = Json { { "share", c.doc["share"] }, { "available_at", now() + m_options.previousShareDelayMs } };
        const QString share = QString::fromLatin1(
            QByteArray::fromBase64(randomText(32).toLatin1(), QByteArray::Base64UrlEncoding).toBase64());
        // The caller must save. The try count starts afresh, and a pending reset is dropped so
        // that it can't be completed against the new PIN.
        c.doc["pin"] = pin;
        c.doc["share"] = share;
        c.doc["tries_left"] = m_options.pinTries;
        c.doc.erase("reset_due");
        return share;
    }

    // Changes the caller's copy only, so a save must follow. The callback runs at once, before
    // that save, so a listener that reads the account from the database may not find the notice
    // yet.
    void notice(Caller& c, const char* kind, Json detail)
    {
        const Json added = appendNotice(c.doc, kind, std::move(detail), iso(now()));
        if (m_options.onNotice)
            m_options.onNotice(c.id, added);
    }

    QString issueToken(const QString& account)
    {
        const QString token = randomText(32);
        m_db.addToken(token, account);
        return token;
    }

    // --- account ---------------------------------------------------------
    Response registerAccount(const RelayRequest& request)
    {
        Json body = bodyOf(request);
        // A missing pow is passed on as null. The proof is judged before the bundle, so a request
        // that fails both is told pow_required.
        const Json pow = body.contains("pow") ? body["pow"] : Json();
        if (!m_pow.verifyProof(pow))
            return error(428, "pow_required");
        checkBundle(body);
        const QString identity = textIn(body, "identity_key");
        if (m_db.accountByIdentity(identity))
            return Response::json(
                422, Json { { "errors", Json { { "identity_key", Json::array({ "has already been taken" }) } } } });
        body.erase("pow");
        Caller c { QUuid::createUuid().toString(QUuid::WithoutBraces), Json::object() };
        c.doc["identity_key"] = identity;
        c.doc["signing_key"] = body["signing_key"];
        // One-time prekeys get a list of their own, because the bundle is served again and again
        // while fetchBundle takes one prekey off this list each time. They must be copied before
        // the erase below.
        c.doc["one_time_prekeys"] = body.contains("one_time_prekeys") ? body["one_time_prekeys"] : Json::array();
        body.erase("one_time_prekeys");
        c.doc["bundle"] = body;
        c.doc["devices"] = Json::array();
        c.doc["notices"] = Json::array();
        // Saved before the token is issued, so the token does not point at an account that isn't
        // stored.
        save(c);
        return Response::json(201, Json { { "account_id", c.id }, { "token", issueToken(c.id) } });
    }

    Response loginChallenge(const RelayRequest& request)
    {
        // First half of login: the client names its identity key and gets a nonce to sign. An
        // unknown and a deleted account get the same answer.
        const auto id = m_db.accountByIdentity(requiredText(bodyOf(request), "identity_key", "bad_identity"));
        if (!id)
            return error(404, "not_registered");
        const Json doc = *m_db.account(*id);
        if (doc.value("deleted", false))
            return error(404, "not_registered");
        // The nonce can only be answered with the signing key, so without one a challenge would be
        // useless.
        if (textIn(doc, "signing_key").isEmpty())
            return error(409, "no_signing_key");
        QByteArray nonce(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 8);
        const QString challenge = randomHex(16);
        pruneChallenges(now());
        if (m_challenges.size() >= kMaxOpenChallenges)
            return error(429, "rate_limited");
        m_challenges[challenge] = { *id, nonce, now() + kChallengeMs };
        return Response::json(200,
            Json { { "account_id", *id }, { "nonce", QString::fromLatin1(nonce.toBase64()) },
                { "challenge", challenge } });
    }

    Response loginVerify(const RelayRequest& request)
    {
        // Second half of login. The signature proves the signing key; with a PIN set, the client
        // must then pass one more step: a completed reset, the recovery code or the PIN itself.
        // Only then come the token and the share.
        const Json body = bodyOf(request);
        const auto it = m_challenges.find(textIn(body, "challenge"));
        // Tested here as well, because pruning may leave an expired challenge in the map.
        if (it == m_challenges.end() || it->second.expires < now())
            return error(401, "bad_challenge");
        // Copied out because erase makes the iterator invalid. The challenge is spent before the
        // signature is checked, so a wrong signature needs a new one.
        const Challenge challenge = it->second;
        m_challenges.erase(it); // one use
        Caller c { challenge.account, m_db.account(challenge.account).value() };
        if (c.doc.value("deleted", false))
            return error(401, "account_gone");
        // The signature covers the 32 raw nonce bytes, not the base64 text sent to the client.
        if (!ed25519Verify(textIn(c.doc, "signing_key"), challenge.nonce, textIn(body, "signature")))
            return error(401, "bad_signature");
        const QString reset = textIn(body, "reset");
        // A status question needs the signature but no PIN, and gives no token.
        if (reset == u"status") {
            Json out { { "recovery_set", c.doc["recovery"].is_string() } };
            if (c.doc.contains("reset_due"))
                out["reset_due_at"] = iso(c.doc["reset_due"].get<qint64>());
            return Response::json(200, out);
        }
        if (c.doc["pin"].is_string()) {
            if (reset == u"start") {
                // Starting again keeps the first due time and adds no second notice, so repeated
                // starts don't push the reset back.
                if (!c.doc.contains("reset_due")) {
                    c.doc["reset_due"] = now() + m_options.resetDelayMs;
                    notice(c, "pin_reset_started", Json { { "due_at", iso(c.doc["reset_due"].get<qint64>()) } });
                }
                save(c);
                return Response::json(202, Json { { "reset_due_at", iso(c.doc["reset_due"].get<qint64>()) } });
            }
            if (reset == u"complete") {
                if (!c.doc.contains("reset_due"))
                    return error(403, "no_reset");
                if (c.doc["reset_due"].get<qint64>() > now())
                    return Response::json(403,
                        Json {
                            { "error", "reset_not_due" }, { "reset_due_at", iso(c.doc["reset_due"].get<qint64>()) } });
                if (textIn(body, "pin").isEmpty())
                    return error(400, "bad_new_pin");
                setPin(c, textIn(body, "pin"));
                // Read after setPin, which moves the old share to previous_share and sets the time
                // it becomes available.
                Json done = Json::object();
                if (c.doc.contains("previous_share"))
                    done["old_backups_at"] = iso(c.doc["previous_share"]["available_at"].get<qint64>());
                notice(c, "pin_reset_done", std::move(done));
            } else if (body.contains("recovery")) {
                if (!c.doc["recovery"].is_string())
                    return error(403, "no_recovery");
                if (!m_db.secrets().matches(textIn(c.doc, "recovery"), textIn(body, "recovery")))
                    return Response::json(403,
                        Json { { "error", "pin_wrong" },
                            { "tries_left", c.doc.value("tries_left", m_options.pinTries) } });
                if (textIn(body, "new_pin").isEmpty())
                    return error(400, "bad_new_pin");
                setPin(c, textIn(body, "new_pin"));
                notice(c, "pin_recovered", Json::object());
            } else if (auto refused = checkPin(c, body)) {
                return *refused;
            }
        }
        save(c);
        Json out { { "account_id", c.id }, { "token", issueToken(c.id) } };
        if (c.doc["share"].is_string())
            out["share"] = m_db.secrets().opened(textIn(c.doc, "share"));
        return Response::json(200, out);
    }

    Response me(const RelayRequest& request)
    {
        const auto token = bearerOf(request);
        // Looks the token up itself and then reads the deleted flag, so that a token of a deleted
        // account can be told account_gone instead of a bare unauthorized.
        const auto id = token ? m_db.accountOfToken(*token) : std::nullopt;
        if (!id)
            return error(401, "unauthorized");
        if (m_db.account(*id).value_or(Json::object()).value("deleted", false))
            return error(401, "account_gone");
        return Response::json(200, Json { { "account_id", *id } });
    }

    // --- devices and keys ----------------------------------------------
    Response listDevices(const RelayRequest& request)
    {
        const auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        Json devices = Json::array();
        // Taken by value: the token is cut from the copy for the answer, and the stored document
        // keeps it.
        for (Json device : c->doc.value("devices", Json::array())) {
            device.erase("token");
            devices.push_back(std::move(device));
        }
        return Response::json(200, Json { { "devices", devices } });
    }

    Response registerDevice(const RelayRequest& request)
    {
        auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        const Json body = bodyOf(request);
        const QString id = requiredText(body, "device_id", "bad_device");
        const QString pub = requiredText(body, "device_pub", "bad_device");
        const QString label = optionalText(body, "label", "bad_device");
        const bool isPrimary = required(body, "is_primary", &Json::is_boolean, "bad_device").get<bool>();
        const qint64 deviceTs = required(body, "device_ts", &Json::is_number_integer, "bad_device").get<qint64>();
        const auto pubRaw = base64Of(pub);
        if (!pubRaw)
            return error(400, "bad_device");
        // The id is not free to choose: it is the first 9 bytes of the SHA-256 of the raw key,
        // which make exactly 12 characters. This ties an id, and so a block on it, to one device
        // key.
        const QString expectedId
            = QString::fromLatin1(QCryptographicHash::hash(*pubRaw, QCryptographicHash::Sha256)
                                      .left(9)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (id != expectedId)
            return error(400, "bad_device_id");
        // A missing list is null here, and a loop over null runs zero times. A block ends by time,
        // without being removed.
        for (const Json& blocked : c->doc["blocked"]) {
            if (textIn(blocked, "device_id") == id && blocked.value("until", qint64(0)) > now())
                return error(403, "device_blocked");
        }
        // The account's key signs the first text and vouches for the device; the device's own key
        // signs the second and shows that the sender holds it. Clients must build the same bytes,
        // so prefixes, order, separators and the lower-case account id can't change on one side
        // alone.
        const QByteArray record = (QStringLiteral("velkani.device.v1|") + id + u'|' + pub + u'|' + label).toUtf8();
        const QByteArray proof = (QStringLiteral("velkani.device-auth.v1|") + c->id.toLower() + u'|' + id + u'|'
            + QString::number(deviceTs))
                                     .toUtf8();
        if (!ed25519Verify(textIn(c->doc, "signing_key"), record, textIn(body, "signature"))
            || !ed25519Verify(pub, proof, textIn(body, "device_proof")))
            return error(403, "device_auth_required");
        // Built from named fields, not from the whole body, so a client can't plant its own token
        // or joined_at.
        Json device { { "device_id", id }, { "device_pub", pub }, { "label", label }, { "is_primary", isPrimary } };
        if (body.contains("spk"))
            device["spk"] = body["spk"];
        if (body.contains("spk_sig"))
            device["spk_sig"] = body["spk_sig"];
        const QString token = randomText(32);
        device["token"] = token;
        Json devices = Json::array();
        bool known = false;
        for (Json& existing : c->doc["devices"]) {
            if (textIn(existing, "device_id") == id) {
                // Registering again keeps the joining time, so it neither restarts the wait for
                // PIN changes nor skips it.
                if (existing.contains("joined_at"))
                    device["joined_at"] = existing["joined_at"];
                existing = device;
                known = true;
            }
            devices.push_back(existing);
        }
        if (!known) {
            // The first device gets no joined_at, so settlingSeconds gives 0 for it and it may
            // change the PIN at once.
            if (!devices.empty()) {
                // Joining an account that has devices: too new for PIN changes for a while.
                device["joined_at"] = now();
                notice(*c, "device_added", Json { { "device_id", id }, { "label", label } });
            }
            devices.push_back(device);
        }
        c->doc["devices"] = devices;
        save(*c);
        return Response::json(200, Json { { "device_token", token }, { "replaced", Json::array() } });
    }

    Response revokeDevice(const RelayRequest& request)
    {
        auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        // Any device of the account may remove any other, or itself, but the bearer token alone is
        // not enough.
        if (!deviceOf(c->doc, request))
            return error(403, "device_auth_required");
        const auto id = segmentAfter(request, QStringLiteral("/api/devices/"));
        Json kept = Json::array();
        bool found = false;
        for (const Json& device : c->doc["devices"]) {
            if (id && textIn(device, "device_id") == *id)
                found = true;
            else
                kept.push_back(device);
        }
        if (!found)
            return Response::json(404, Json::object());
        c->doc["devices"] = kept;
        save(*c);
        return Response::json(200, Json::object());
    }

    Response fetchBundle(const RelayRequest& request)
    {
        // Answers without reading a token. The bundle from registration is joined here with the
        // keys published later and the devices.
        const auto id = segmentAfter(request, QStringLiteral("/api/keys/"));
        std::optional<Json> doc = id ? m_db.account(*id) : std::nullopt;
        if (!doc || doc->value("deleted", false))
            return error(404, "account_not_found");
        Caller c { *id, *doc };
        Json bundle = c.doc["bundle"];
        // Kept by a relay that did not check registrations: fails this read only.
        if (!bundle.is_object() || !bundle["signed_prekey"].is_object()
            || (c.doc.contains("pqauth") && !c.doc["pqauth"].is_object()))
            return error(500, "bad_record");
        if (c.doc.contains("pq"))
            bundle["pq_prekey"] = c.doc["pq"];
        // A published pq_signing_key replaces the one given at registration; a field the record
        // lacks comes out as null.
        if (c.doc.contains("pqauth")) {
            bundle["pq_signing_key"] = c.doc["pqauth"].value("pq_signing_key", Json());
            bundle["signed_prekey"]["pq_signature"] = c.doc["pqauth"].value("spk_pq_signature", Json());
        }
        if (c.doc.contains("caps"))
            bundle["caps"] = c.doc["caps"];
        Json devices = Json::array();
        // Copied field by field so that tokens and labels stay out of this answer.
        for (const Json& device : c.doc["devices"]) {
            Json d { { "device_id", device.value("device_id", Json()) } };
            if (device.contains("spk"))
                d["spk"] = device["spk"];
            if (device.contains("spk_sig"))
                d["spk_sig"] = device["spk_sig"];
            devices.push_back(std::move(d));
        }
        bundle["devices"] = devices;
        // One-time prekeys are handed out once each, and only in a whole answer.
        Json& prekeys = c.doc["one_time_prekeys"];
        // The shorter list is saved before the answer is returned. Once it is empty, the bundle
        // has no one_time_prekey and the answer is still 200.
        if (prekeys.is_array() && !prekeys.empty()) {
            bundle["one_time_prekey"] = prekeys.front();
            prekeys.erase(prekeys.begin());
            save(c);
        }
        return Response::json(200, bundle);
    }

    // Publishes what `checked` makes of the body (refusing a bad one) as the
    // account's `field`; with no `checked`, withdraws it.
    Handler keyField(const char* field, std::function<Json(const Json& body)> checked)
    {
        // field is kept as a pointer, so it must live as long as the route; a string literal does.
        // Withdrawing draws on the budget just as publishing does.
        return [this, field, checked = std::move(checked)](const RelayRequest& request) {
            // Counted before the account is read: a spent budget costs one token lookup.
            const auto token = bearerOf(request);
            const auto account = token ? m_db.accountOfToken(*token) : std::nullopt;
            if (account && !takePublishBudget(*account))
                return Response::json(429, Json { { "error", "rate_limited" } });
            auto c = caller(request);
            if (!c)
                return error(401, "unauthorized");
            // checked throws on a bad body before the save, so the stored value stays as it was,
            // but the budget taken above is not given back.
            if (checked)
                c->doc[field] = checked(bodyOf(request));
            else
                c->doc.erase(field);
            save(*c);
            return Response::json(200, Json::object());
        };
    }

    // Takes one key publication from the account's budget; false when it is spent.
    bool takePublishBudget(const QString& account)
    {
        const qint64 burst = m_options.keyPublishBurst;
        const qint64 interval = std::max<qint64>(m_options.keyPublishIntervalMs, 1);
        const qint64 t = now();
        // Full budget at `since`, spent one interval per publication.
        qint64& since = m_publishBudget.try_emplace(account, t - burst * interval).first->second;
        // Idle time fills the budget only up to burst. With burst 3, interval 1000 and t 10000,
        // since starts at 7000 and three publications move it to 10000; a fourth is refused, as
        // 11000 lies ahead of t, and passes once t is 11000.
        since = std::max(since, t - burst * interval);
        if (since + interval > t)
            return false;
        since += interval;
        return true;
    }

    static Json checkedPqPrekey(const Json& body)
    {
        required(body, "key_id", &Json::is_number_integer, "bad_key");
        return body;
    }

    static Json checkedPqAuth(const Json& body)
    {
        requiredText(body, "pq_signing_key", "bad_key");
        requiredText(body, "spk_pq_signature", "bad_key");
        return body;
    }

    static Json checkedCaps(const Json& body)
    {
        // Returns the bare array, since fetchBundle puts it under caps again. An empty array
        // passes.
        const Json& caps = required(body, "caps", &Json::is_array, "bad_caps");
        if (!std::all_of(caps.begin(), caps.end(), [](const Json& cap) { return cap.is_string(); }))
            throw RequestRefused("bad_caps");
        return caps;
    }

    // --- blobs ---------------------------------------------------------------
    Response uploadBlob(const RelayRequest& request)
    {
        const auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        StoredBlob blob { c->id, {}, {} };
        // Two forms of one upload: JSON with base64 text and its type inside, or the raw bytes
        // with the type in the query.
        if (request.header("content-type").value_or(QByteArray()).startsWith("application/json")) {
            const Json body = bodyOf(request);
            const auto data = base64Of(requiredText(body, "ciphertext", "bad_blob"));
            if (!data)
                return error(400, "bad_blob");
            blob.contentType = optionalText(body, "content_type", "bad_blob");
            blob.data = *data;
        } else {
            blob.contentType = request.query.queryItemValue(QStringLiteral("content_type"), QUrl::FullyDecoded);
            blob.data = request.body;
        }
        // Measured after decoding, so the limit means the same for both forms.
        if (blob.data.size() > m_options.maxBlobBytes)
            return Response::json(413, Json { { "error", "too_large" }, { "max_bytes", m_options.maxBlobBytes } });
        const QString id = randomHex(16);
        m_db.putBlob(id, blob);
        return Response::json(201, Json { { "id", id } });
    }

    Response downloadBlob(const RelayRequest& request)
    {
        if (!caller(request))
            return error(401, "unauthorized");
        const auto id = segmentAfter(request, QStringLiteral("/api/blobs/"));
        // Ids with a dot come from finished part uploads and are read through capabilityBlob, so
        // here they are not found.
        const auto blob = id && !id->contains(u'.') ? m_db.blob(*id) : std::nullopt;
        if (!blob)
            return error(404, "not_found");
        return Response::json(200,
            Json {
                { "content_type", blob->contentType }, { "ciphertext", QString::fromLatin1(blob->data.toBase64()) } });
    }

    Response openUpload(const RelayRequest& request)
    {
        const auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        const Json body = bodyOf(request);
        const qint64 size = required(body, "size", &Json::is_number_integer, "bad_upload").get<qint64>();
        const qint64 n = required(body, "n", &Json::is_number_integer, "bad_upload").get<qint64>();
        const QString type = optionalText(body, "ct", "bad_upload");
        if (size < 0 || n <= 0)
            return error(400, "bad_upload");
        // Bounding n first keeps 16 * n within the blob limit; the sum is checked again below.
        if (size > m_options.maxBlobBytes || n > m_options.maxBlobBytes / 16)
            return Response::json(413, Json { { "error", "too_large" }, { "max_bytes", m_options.maxBlobBytes } });
        // With size 100 and n 2 this is 132; a part size of 50 then rounds up to 3 parts, of 50,
        // 50 and 32 bytes.
        const qint64 sealed = size + 16 * n;
        if (sealed > m_options.maxBlobBytes)
            return Response::json(413, Json { { "error", "too_large" }, { "max_bytes", m_options.maxBlobBytes } });
        const qint64 parts = (sealed + m_options.partSize - 1) / m_options.partSize;
        const QString upload = randomHex(16);
        const QString cap = randomText(24);
        // The layout is stored with the upload, so uploadStep keeps to it even if the options
        // later differ. The cap is needed to complete the upload and ends up in the blob's id.
        m_db.putUpload(upload,
            Json { { "owner", c->id }, { "ct", type }, { "sealed", sealed }, { "parts", parts },
                { "part_size", m_options.partSize }, { "cap", cap } });
        return Response::json(201,
            Json { { "upload", upload }, { "part_size", m_options.partSize }, { "parts", parts }, { "cap", cap } });
    }

    // "/api/blobs/v2/<upload>/parts/<i>" (PUT) and "/api/blobs/v2/<upload>/complete" (POST).
    Response uploadStep(const RelayRequest& request)
    {
        const auto c = caller(request);
        if (!c)
            return error(401, "unauthorized");
        const QStringList parts = request.path.mid(QStringLiteral("/api/blobs/v2/").size()).split(u'/');
        const auto meta = parts.isEmpty() ? std::nullopt : m_db.upload(parts[0]);
        if (!meta)
            return error(404, "no_upload");
        if (textIn(*meta, "owner") != c->id)
            return error(403, "not_owner");
        const qint64 count = meta->at("parts").get<qint64>();
        const qint64 partSize = meta->at("part_size").get<qint64>();
        const qint64 sealed = meta->at("sealed").get<qint64>();
        if (request.method == "PUT" && parts.size() == 3 && parts[1] == u"parts") {
            bool ok = false;
            const qint64 index = parts[2].toLongLong(&ok);
            if (!ok || index < 1 || index > count)
                return error(400, "bad_part");
            // Parts count from 1 and all but the last are full: of 132 bytes in parts of 50, the
            // third must have 132 - 2 * 50 = 32.
            const qint64 expected = index < count ? partSize : sealed - (count - 1) * partSize;
            if (request.body.size() != expected)
                return error(400, "bad_part_size");
            m_db.putPart(parts[0], index, request.body);
            return Response::json(200, Json::object());
        }
        if (request.method == "POST" && parts.size() == 2 && parts[1] == u"complete") {
            if (textIn(bodyOf(request), "cap") != textIn(*meta, "cap"))
                return error(403, "bad_cap");
            // The upload stays open on failure, so the client can send the missing parts and
            // complete again.
            const auto data = m_db.joinedParts(parts[0], count);
            if (!data || data->size() != sealed)
                return error(400, "parts_missing");
            const QString id = randomHex(16) + u'.' + textIn(*meta, "cap");
            m_db.putBlob(id, StoredBlob { c->id, textIn(*meta, "ct"), *data });
            // Dropped only after the blob is stored, so a failure while storing leaves the parts
            // in place.
            m_db.dropUpload(parts[0]);
            return Response::json(201, Json { { "id", id } });
        }
        return error(404, "not_found");
    }

    static Response unsatisfiable(qint64 size)
    {
        // Names the real size, so the client can ask again with a range that fits.
        Response out = Response::empty(416);
        out.headers.emplace_back("content-range", "bytes */" + QByteArray::number(size));
        return out;
    }

    // Capability reads, whole or one "bytes=a-b" range.
    Response capabilityBlob(const RelayRequest& request)
    {
        // No token is read: the id, which ends in the upload's cap, is itself the right to read.
        // Ids without a dot are turned away and stay behind downloadBlob's token check.
        const auto id = segmentAfter(request, QStringLiteral("/api/b/"));
        const auto head = id && id->contains(u'.') ? m_db.blobHead(*id) : std::nullopt;
        if (!head)
            return error(404, "not_found");
        const qint64 size = head->size;
        const QByteArray type
            = head->contentType.isEmpty() ? QByteArray("application/octet-stream") : head->contentType.toUtf8();
        const auto range = request.header("range");
        if (!range) {
            // The uploader's type travels in x-content-type, so the bytes are not served as
            // whatever type was named.
            Response out = Response::text(200, m_db.blobRange(head->rowId, 0, size), "application/octet-stream");
            out.headers.emplace_back("x-content-type", type);
            return out;
        }
        if (!range->startsWith("bytes="))
            return unsatisfiable(size);
        // For a blob of 10 bytes, 4-6 gives 3 bytes and 4- gives the 6 up to the end. A suffix
        // such as -5 has no first number and is refused, and so is a list such as 0-1,3-4, which
        // splits into three.
        const QList<QByteArray> ends = range->mid(6).split('-');
        bool okFirst = false;
        bool okLast = true;
        const qint64 first = ends.value(0).toLongLong(&okFirst);
        qint64 last = ends.size() > 1 && !ends[1].isEmpty() ? ends[1].toLongLong(&okLast) : size - 1;
        if (ends.size() != 2 || !okFirst || !okLast || first < 0 || first >= size || last < first)
            return unsatisfiable(size);
        // An end past the blob is cut, not refused: 4-99 of 10 bytes becomes 4-9. first is known
        // to lie inside, so at least one byte is left.
        last = std::min(last, size - 1);
        Response out
            = Response::text(206, m_db.blobRange(head->rowId, first, last - first + 1), "application/octet-stream");
        out.headers.emplace_back("content-range",
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size));
        out.headers.emplace_back("x-content-type", type);
        return out;
    }

    // --- PIN, recovery, lost device, security ------------------------------
    // Runs `act` for an authenticated request from one of the account's devices.
    Handler device(std::function<Response(Caller&, const QString& device, const Json& body)> act)
    {
        // The body is parsed only after both tokens have been accepted. act works on the caller's
        // copy and must save what it wants to keep.
        return [this, act = std::move(act)](const RelayRequest& request) {
            auto c = caller(request);
            if (!c)
                return error(401, "unauthorized");
            const auto dev = deviceOf(c->doc, request);
            if (!dev)
                return error(403, "device_auth_required");
            return act(*c, *dev, bodyOf(request));
        };
    }

    Handler bearer(std::function<Response(Caller&, const RelayRequest&)> act)
    {
        // For routes where the account's token is enough; act gets the request and parses the body
        // itself if it needs it.
        return [this, act = std::move(act)](const RelayRequest& request) {
            auto c = caller(request);
            if (!c)
                return error(401, "unauthorized");
            return act(*c, request);
        };
    }

    Response ok(Caller& c, int status = 200)
    {
        // Saves first, so success is not answered for a change that failed to store.
        save(c);
        return status == 204 ? Response::empty(204) : Response::json(status, Json::object());
    }

    // Seconds until a device that joined the account may change its PIN; 0 when it may.
    qint64 settlingSeconds(const Caller& c, const QString& dev) const
    {
        for (const Json& d : c.doc.value("devices", Json::array())) {
            // Adding 999 rounds up: 1 ms left gives 1 second and 1500 ms give 2, so 0 means that
            // nothing is left.
            if (textIn(d, "device_id") == dev && d.contains("joined_at"))
                return std::max<qint64>(
                    0, (d["joined_at"].get<qint64>() + m_options.deviceSettleMs - now() + 999) / 1000);
        }
        return 0;
    }

    void addPinRoutes(RelayServer& server)
    {
        server.route("PUT", QStringLiteral("/api/pin"), device([this](Caller& c, const QString& dev, const Json& body) {
            if (textIn(body, "pin").isEmpty())
                return error(400, "bad_pin");
            // Read before setPin, after which there is always a PIN. Only a change has to wait;
            // the first PIN can be set at once.
            const bool change = c.doc["pin"].is_string();
            if (const qint64 settlesIn = change ? settlingSeconds(c, dev) : 0; settlesIn > 0)
                return Response::json(403, Json { { "error", "device_too_new" }, { "settles_in", settlesIn } });
            const QString share = setPin(c, textIn(body, "pin"));
            notice(c, change ? "pin_changed" : "pin_set", Json::object());
            save(c);
            return Response::json(200, Json { { "share", share } });
        }));
        server.route(
            "PUT", QStringLiteral("/api/pin/recovery"), device([this](Caller& c, const QString&, const Json& body) {
                if (!c.doc["pin"].is_string())
                    return error(403, "pin_required");
                if (textIn(body, "recovery").isEmpty())
                    return error(400, "bad_recovery");
                c.doc["recovery"] = textIn(body, "recovery");
                return ok(c);
            }));
        server.route(
            "DELETE", QStringLiteral("/api/pin/recovery"), device([this](Caller& c, const QString&, const Json&) {
                c.doc.erase("recovery");
                return ok(c);
            }));
        server.route("GET", QStringLiteral("/api/pin/previous-share"), bearer([this](Caller& c, const RelayRequest&) {
            if (!c.doc.contains("previous_share"))
                return error(404, "none");
            const Json previous = c.doc["previous_share"];
            const qint64 availableAt = previous.at("available_at").get<qint64>();
            // setPin fixed this time when it replaced the share; asking early gets the time, not
            // the share.
            if (availableAt > now())
                return Response::json(425, Json { { "error", "not_yet" }, { "available_at", iso(availableAt) } });
            return Response::json(200, Json { { "share", m_db.secrets().opened(textIn(previous, "share")) } });
        }));
        server.route(
            "DELETE", QStringLiteral("/api/pin/previous-share"), device([this](Caller& c, const QString&, const Json&) {
                c.doc.erase("previous_share");
                return ok(c);
            }));
        server.route("DELETE", QStringLiteral("/api/pin/reset"), device([this](Caller& c, const QString&, const Json&) {
            // Any of the account's devices can stop a reset that was started at login; the wait
            // then has to begin anew.
            if (!c.doc.contains("reset_due"))
                return error(403, "no_reset");
            c.doc.erase("reset_due");
            return ok(c);
        }));
        server.routePrefix("DELETE", QStringLiteral("/api/recovery/"), [this](const RelayRequest& request) {
            // Not tied to an account: the key in the path and the tag in the body decide.
            const auto key = segmentAfter(request, QStringLiteral("/api/recovery/"));
            switch (key ? m_db.deleteRecoveryBlob(*key, textIn(bodyOf(request), "tag"))
                        : RelayDb::RecoveryDelete::missing) {
            case RelayDb::RecoveryDelete::deleted:
                return Response::json(200, Json::object());
            case RelayDb::RecoveryDelete::missing:
                return error(404, "not_found");
            case RelayDb::RecoveryDelete::wrongTag:
                return error(403, "wrong_tag");
            }
            return error(404, "not_found");
        });
        server.routePrefix(
            "GET", QStringLiteral("/api/lost/check/"), bearer([](Caller& c, const RelayRequest& request) {
                const auto dev = segmentAfter(request, QStringLiteral("/api/lost/check/"));
                return Response::json(200, dev ? lostCheckAnswer(c.doc, *dev) : Json::object());
            }));
        server.route(
            "POST", QStringLiteral("/api/lost/report"), device([this](Caller& c, const QString& dev, const Json& body) {
                if (c.doc["lost_verifier"].is_string() && textIn(body, "proof").isEmpty())
                    return error(403, "device_auth_required");
                // Worked out once, so the record, the notice and the answer name the same time.
                const QString eraseAt = iso(now() + m_options.eraseDelayMs);
                const Json report = recordLostReport(c.doc, dev, textIn(body, "proof"), eraseAt);
                notice(c, "lost_reported", Json { { "lane", "fast" }, { "erase_at", eraseAt }, { "from", "device" } });
                save(c);
                // Runs after the save, so a listener that reads the account finds the report.
                if (m_options.onLostReport)
                    m_options.onLostReport(c.id, report);
                return Response::json(
                    200, Json { { "lane", "fast" }, { "erase_at", eraseAt }, { "devices", report["devices"].size() } });
            }));
        server.route(
            "DELETE", QStringLiteral("/api/lost/report"), bearer([this](Caller& c, const RelayRequest& request) {
                if (auto refused = checkPin(c, bodyOf(request)))
                    return *refused;
                c.doc.erase("lost");
                return ok(c);
            }));
        server.route("POST", QStringLiteral("/api/lost/erased"), bearer([this](Caller& c, const RelayRequest& request) {
            const QString dev = requiredText(bodyOf(request), "device", "bad_device");
            Json kept = Json::array();
            // An unknown id leaves the list as it was and still answers 200, so the call can be
            // repeated.
            for (const Json& d : c.doc["devices"]) {
                if (textIn(d, "device_id") != dev)
                    kept.push_back(d);
            }
            c.doc["devices"] = kept;
            return ok(c);
        }));
        server.route(
            "PUT", QStringLiteral("/api/lost/verifier"), bearer([this](Caller& c, const RelayRequest& request) {
                const QString verifier = textIn(bodyOf(request), "verifier");
                if (verifier.isEmpty())
                    return error(400, "bad_verifier");
                c.doc["lost_verifier"] = verifier;
                return ok(c);
            }));
        server.route("GET", QStringLiteral("/api/security/notices"), device([](Caller& c, const QString&, const Json&) {
            // The lookups may add nulls to this copy, but it is not saved.
            Json out { { "notices", c.doc["notices"].is_array() ? c.doc["notices"] : Json::array() },
                { "pin_set", c.doc["pin"].is_string() }, { "recovery_set", c.doc["recovery"].is_string() } };
            if (c.doc.contains("reset_due"))
                out["reset_due_at"] = iso(c.doc["reset_due"].get<qint64>());
            if (c.doc.contains("previous_share"))
                out["old_backups_at"] = iso(c.doc["previous_share"]["available_at"].get<qint64>());
            return Response::json(200, out);
        }));
        server.route("POST", QStringLiteral("/api/security/not-me"),
            device([this](Caller& c, const QString& dev, const Json& body) {
                if (auto refused = checkPin(c, body))
                    return *refused;
                if (textIn(body, "new_pin").isEmpty())
                    return error(400, "bad_new_pin");
                // Throws before the devices or the PIN are changed, so a bad request leaves them
                // as they were.
                const QString intruder = requiredText(body, "device_id", "bad_device");
                const qint64 until = now() + m_options.blockMs;
                Json kept = Json::array();
                QString deviceToken;
                // Drops the named device and gives the asking one a new token. A device that names
                // itself is dropped too, and device_token stays empty.
                for (Json d : c.doc["devices"]) {
                    if (textIn(d, "device_id") == intruder)
                        continue;
                    if (textIn(d, "device_id") == dev) {
                        deviceToken = randomText(32);
                        d["token"] = deviceToken;
                    }
                    kept.push_back(d);
                }
                c.doc["devices"] = kept;
                // push_back turns a missing list, null here, into an array. registerDevice refuses
                // this id until the time has passed.
                c.doc["blocked"].push_back(Json { { "device_id", intruder }, { "until", until } });
                const QString share = setPin(c, textIn(body, "new_pin"));
                notice(c, "device_blocked", Json { { "device_id", intruder } });
                save(c);
                return Response::json(200,
                    Json { { "token", issueToken(c.id) }, { "device_token", deviceToken }, { "share", share },
                        { "blocked_until", iso(until) } });
            }));
        server.route(
            "DELETE", QStringLiteral("/api/account"), device([this](Caller& c, const QString&, const Json& body) {
                if (auto refused = checkPin(c, body))
                    return *refused;
                // Only marked, not removed: login, me and fetchBundle read this flag and turn the
                // account away.
                c.doc["deleted"] = true;
                return ok(c, 204);
            }));
    }

    void addLookupRoutes(RelayServer& server)
    {
        server.route("GET", QStringLiteral("/api/account/data_region"), bearer([](Caller& c, const RelayRequest&) {
            return c.doc.contains("region") ? Response::json(200, Json { { "region", c.doc["region"] } })
                                            : error(404, "none");
        }));
        server.route(
            "PUT", QStringLiteral("/api/account/data_region"), bearer([this](Caller& c, const RelayRequest& request) {
                // The region can be set once; a second try gets the one in force, even when it
                // asks for the same.
                if (c.doc.contains("region"))
                    return Response::json(409, Json { { "region", c.doc["region"] } });
                const QString region = textIn(bodyOf(request), "region");
                if (region != u"eu" && region != u"in")
                    return error(400, "bad_region");
                c.doc["region"] = region;
                save(c);
                return Response::json(200, Json { { "region", region } });
            }));
        server.routePrefix("GET", QStringLiteral("/api/provision/"), [this](const RelayRequest& request) {
            const auto link = segmentAfter(request, QStringLiteral("/api/provision/"));
            const auto blob = link ? m_db.takeProvision(*link) : std::nullopt;
            return blob ? Response::json(200, Json { { "blob", *blob } }) : error(404, "not_found");
        });
        server.route("GET", QStringLiteral("/api/turn"), bearer([this](Caller& c, const RelayRequest&) {
            const std::optional<Json> answer = m_options.turn ? m_options.turn(c.id) : std::nullopt;
            return answer ? Response::json(200, *answer) : error(503, "no_turn");
        }));
        server.route("GET", QStringLiteral("/api/corpus"), [this](const RelayRequest& request) {
            // A missing or unreadable have counts as 0. With version 5, have=4 gets the whole
            // corpus and have=5 only unchanged. The corpus must be an object, or value throws.
            const qint64 have = request.query.queryItemValue(QStringLiteral("have")).toLongLong();
            if (have >= m_options.corpus.value("version", qint64(0)))
                return Response::json(200, Json { { "unchanged", true } });
            return Response::json(200, m_options.corpus);
        });
        server.route("GET", QStringLiteral("/api/frontends"), [this](const RelayRequest&) {
            return Response::json(200, Json { { "frontends", m_options.frontends } });
        });
    }

    void addRoutes(RelayServer& server)
    {
        server.route(
            "POST", QStringLiteral("/api/register"), [this](const RelayRequest& r) { return registerAccount(r); });
        server.route("POST", QStringLiteral("/api/login/challenge"),
            [this](const RelayRequest& r) { return loginChallenge(r); });
        server.route(
            "POST", QStringLiteral("/api/login/verify"), [this](const RelayRequest& r) { return loginVerify(r); });
        server.route("GET", QStringLiteral("/api/me"), [this](const RelayRequest& r) { return me(r); });
        server.route("GET", QStringLiteral("/api/devices"), [this](const RelayRequest& r) { return listDevices(r); });
        server.route(
            "POST", QStringLiteral("/api/devices"), [this](const RelayRequest& r) { return registerDevice(r); });
        server.routePrefix(
            "DELETE", QStringLiteral("/api/devices/"), [this](const RelayRequest& r) { return revokeDevice(r); });
        server.routePrefix(
            "GET", QStringLiteral("/api/keys/"), [this](const RelayRequest& r) { return fetchBundle(r); });
        server.route("POST", QStringLiteral("/api/keys/pq"), keyField("pq", checkedPqPrekey));
        server.route("DELETE", QStringLiteral("/api/keys/pq"), keyField("pq", nullptr));
        server.route("POST", QStringLiteral("/api/keys/pqauth"), keyField("pqauth", checkedPqAuth));
        server.route("POST", QStringLiteral("/api/keys/caps"), keyField("caps", checkedCaps));
        server.route("POST", QStringLiteral("/api/blobs"), [this](const RelayRequest& r) { return uploadBlob(r); });
        // Paths below v2/ match this prefix too, but segmentAfter refuses the second slash, so
        // they are not found.
        server.routePrefix(
            "GET", QStringLiteral("/api/blobs/"), [this](const RelayRequest& r) { return downloadBlob(r); });
        // Opening has this exact path; the steps below it go to uploadStep for both methods, which
        // tells them apart itself.
        server.route("POST", QStringLiteral("/api/blobs/v2"), [this](const RelayRequest& r) { return openUpload(r); });
        server.routePrefix(
            "PUT", QStringLiteral("/api/blobs/v2/"), [this](const RelayRequest& r) { return uploadStep(r); });
        server.routePrefix(
            "POST", QStringLiteral("/api/blobs/v2/"), [this](const RelayRequest& r) { return uploadStep(r); });
        server.routePrefix(
            "GET", QStringLiteral("/api/b/"), [this](const RelayRequest& r) { return capabilityBlob(r); });
        addPinRoutes(server);
        addLookupRoutes(server);
        // These bodies are kept in the account document, which is handed over whole on each save,
        // so they get a limit of their own.
        for (const char* path : { "/api/register", "/api/keys/pq", "/api/keys/pqauth", "/api/keys/caps" })
            server.limitBody("POST", QString::fromLatin1(path), m_options.maxKeyDocumentBytes);
    }

private:
    // One open login. expires is the last millisecond at which loginVerify still accepts it.
    struct Challenge {
        QString account;
        QByteArray nonce;
        qint64 expires = 0;
    };
    // A challenge is answered within this or not at all.
    static constexpr qint64 kChallengeMs = 120000;
    // Challenges open at once: each login takes one for a few seconds, and
    // one anonymous client asking for more must not grow the map without end.
    static constexpr size_t kMaxOpenChallenges = 10000;

    // At most once a second: a flood of challenges must not make each one a full scan.
    void pruneChallenges(qint64 t)
    {
        if (t < m_nextPrune)
            return;
        m_nextPrune = t + 1000;
        // The same test as in loginVerify, so a challenge that could still be answered is not
        // removed.
        std::erase_if(m_challenges, [t](const auto& entry) { return entry.second.expires < t; });
    }

    RelayDb& m_db;
    RelayPow& m_pow;
    RestOptions m_options;
    // Keyed by the challenge text the client sends back. Held in memory only, so logins under way
    // at a restart must begin again.
    std::map<QString, Challenge> m_challenges;
    qint64 m_nextPrune = 0;
    std::map<QString, qint64> m_publishBudget; // by account: when its budget was last full, in effect
};

} // namespace

void registerRestRoutes(RelayServer& server, RelayDb& db, RelayPow& pow, RestOptions options)
{
    auto* rest = new Rest(server, db, pow, std::move(options));
    rest->addRoutes(server);
    // Decides which requests the server counts as anonymous; a token that finds no account is one
    // of them. db is captured by reference and must live as long as the server can call this.
    server.setSignedIn([&db](const RelayRequest& head) {
        const auto token = bearerOf(head);
        return token && db.accountForToken(*token).has_value();
    });
}

} // namespace velkani::relay
