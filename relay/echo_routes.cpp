/*
 * Serves Echoes from memory: it signs blinded attune values for accounts, then admits readers by
 * the finished token without learning which account they belong to. A request under "/api/echo/"
 * passes the public reads first, then the requests that carry their own signature, and last the
 * token check before readerRequest(). Posts, votes, views and pictures live inside their Echo, so
 * removing it drops them together. Refusals are thrown as RequestRefused. Loopback admin routes
 * create and fill Echoes, which must exist before a request for them can succeed.
 */
#include "relay/echo_routes.h"

#include "relay/account_lookup.h"
#include "relay/blind_signing_key.h"
#include "relay/echo_wire.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/relay_types.h"

#include <QCryptographicHash>
#include <QStringList>

#include <stdexcept>

namespace velkani::relay {

using namespace echo_wire;

namespace {

constexpr int kPssSaltBytes = 48;

// Default for `today`. The day is part of the attune token's message and of the review queue's
// signature, so both sides must use UTC and this exact form.
QString utcToday()
{
    return QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The qualified name matters: a plain shaHex here would find this function again instead of the
// one in echo_wire.
QString shaHex(const QString& text)
{
    return echo_wire::shaHex(text.toUtf8());
}

// The text a post's "sig" covers: the second form when it names a title or
// pictures, else the first.
QString postText(const QString& echoId, const Json& post, const QStringList& media)
{
    const QString parent = textIn(post, "parent");
    const QString body = textIn(post, "body");
    // The presence of the key decides, even with an empty title. Body and title go in as hashes,
    // so a bar inside them cannot shift the fields. A post without a parent leaves that place
    // empty: "velkani-echo-post-v1|e1|p1||" and then the body's hash.
    if (post.contains("title") || post.contains("media"))
        return QStringList { QStringLiteral("velkani-echo-post-v2"), echoId, textIn(post, "id"), parent, shaHex(body),
            shaHex(textIn(post, "title")), media.join(u',') }
            .join(u'|');
    return QStringList { QStringLiteral("velkani-echo-post-v1"), echoId, textIn(post, "id"), parent, shaHex(body) }
        .join(u'|');
}

} // namespace

// Pictures one upload may carry, and the upload's body around them.
constexpr qsizetype kMaxPicture = 2'097'152;
// 2,097,152 bytes make 699,051 groups of three, so 2,796,204 characters of base64; with 4096 for
// the other fields the limit is 2,800,300.
constexpr qint64 kMaxUploadBody = (kMaxPicture + 2) / 3 * 4 + 4096;

// The handlers keep a bare `this`, so the service must live as long as the server may still call
// them.
EchoService::EchoService(
    RelayServer& server, const AccountLookup& accounts, RelayPow& pow, const QByteArray& attuneKeyPem)
    : today(utcToday), m_accounts(accounts), m_key(BlindSigningKey::fromPem(attuneKeyPem)), m_server(server), m_pow(pow)
{
    server.route("GET", QStringLiteral("/api/echo_attune/key"), [this](const RelayRequest& r) { return attuneKey(r); });
    server.route(
        "POST", QStringLiteral("/api/echo_attune/sign"), [this](const RelayRequest& r) { return attuneSign(r); });
    // DELETE is taken in for readers who withdraw an amplification.
    for (const QByteArray& method : { QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE") })
        server.routePrefix(
            method, QStringLiteral("/api/echo/"), [this](const RelayRequest& r) { return echoRequest(r); });
}

EchoService::~EchoService() = default;

// The id goes into the map and into server paths, so it is checked before either use. Creating an
// Echo under an id in use replaces the old one with its posts, votes, marks and pictures.
void EchoService::createEcho(const Json& echo)
{
    const QString id = textIn(echo, "id");
    if (!safeId(id) || textIn(echo, "handle").isEmpty())
        throw RequestRefused("bad_echo");
    m_echoes[id] = Echo { echo, {}, {}, {}, {}, {}, {}, {}, {}, 0 };
    // Readers carry no account token: a picture upload needs a limit of its
    // own above the anonymous one, room for the largest picture in base64.
    m_server.limitBody("POST", QStringLiteral("/api/echo/") + id + QStringLiteral("/media"), kMaxUploadBody);
    limitAvatarBody(id);
}

// An unknown id is no error. Requests for a removed Echo are answered "gone".
void EchoService::removeEcho(const QString& id)
{
    m_echoes.erase(id);
}

// The attune key is kept, so a token from earlier in the day admits again once an Echo with the
// same id is created.
void EchoService::clear()
{
    m_echoes.clear();
    m_signedToday.clear();
    m_allowance = kDefaultDailyAllowance;
    m_served = 0;
}

// Posts are taken as given, with no signature, proof or review. Only "views" is forced to zero,
// because the view handler reads it as a number and would throw if it were missing.
void EchoService::seedPosts(const QString& echoId, const Json& posts)
{
    const auto it = m_echoes.find(echoId);
    if (it == m_echoes.end() || !posts.is_array())
        throw RequestRefused("bad_echo");
    for (const Json& post : posts) {
        Json kept = post;
        kept["views"] = 0;
        it->second.posts.push_back(std::move(kept));
    }
    it->second.description["posts"] = qint64(it->second.posts.size());
}

// Keeps "removed" in step with "status", since amplify() tests the first and the post list the
// second. An unknown post id changes nothing, and the queue count is left alone.
void EchoService::setPostStatus(const QString& echoId, const QString& postId, const QString& status)
{
    const auto it = m_echoes.find(echoId);
    if (it == m_echoes.end())
        throw RequestRefused("bad_echo");
    for (Json& post : it->second.posts) {
        if (textIn(post, "id") == postId) {
            post["status"] = status;
            post["removed"] = status == u"removed";
        }
    }
}

// "Bearer " is seven characters, and the rest is the token. A missing header is read as empty and
// so gives no account.
std::optional<QString> EchoService::accountOf(const RelayRequest& request) const
{
    const QByteArray auth = request.header("authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return m_accounts.accountForToken(QString::fromUtf8(auth.mid(7)));
}

RelayResponse EchoService::attuneKey(const RelayRequest& request)
{
    // Counted before the checks, so refused requests are in the number too.
    ++m_served;
    if (!accountOf(request))
        throw RequestRefused("unauthorized", 401);
    return RelayResponse::json(200, Json { { "n", b64u(m_key->modulus()) }, { "e", m_key->exponent() } });
}

// The account is known here but the value it wants signed is blinded; in tokenAdmits() the message
// is readable and no account is asked for.
RelayResponse EchoService::attuneSign(const RelayRequest& request)
{
    ++m_served;
    const std::optional<QString> account = accountOf(request);
    if (!account)
        throw RequestRefused("unauthorized", 401);
    const Json body = bodyOf(request);
    if (!body.contains("blinded") || !body["blinded"].is_array())
        throw RequestRefused("bad_body");
    // A reference into the map: the first request of a day starts a new entry at zero, and
    // counting below writes straight to it.
    int& used = m_signedToday[{ *account, today() }];
    // A batch is taken whole or not at all. With an allowance of 50 and 48 used, two values pass,
    // while three would make 51 and none is signed.
    if (used + int(body["blinded"].size()) > m_allowance)
        throw RequestRefused("attune_budget", 429);
    Json sigs = Json::array();
    // Each value gets its own place in the answer, null when it cannot be decoded or signed, so
    // the caller can match signatures to values by position. Failed values use up allowance as
    // well.
    for (const Json& value : body["blinded"]) {
        const std::optional<QByteArray> blinded
            = value.is_string() ? unb64u(qstr(value.get<std::string>())) : std::nullopt;
        const std::optional<QByteArray> signature = blinded ? m_key->rawSign(*blinded) : std::nullopt;
        sigs.push_back(signature ? Json(b64u(*signature)) : Json(nullptr));
        ++used;
    }
    return RelayResponse::json(200, Json { { "sigs", sigs } });
}

// A token is message and signature, each in base64url, joined by a dot. The message must name this
// Echo and the current UTC day, so a token opens one Echo and lapses at midnight UTC. It is not
// used up by a request. The signature is verified last, after the cheap comparisons have passed.
bool EchoService::tokenAdmits(const RelayRequest& request, const QString& echoId) const
{
    const QString token = QString::fromUtf8(request.header("x-velkani-attune").value_or(QByteArray()));
    const QStringList parts = token.split(u'.');
    if (parts.size() != 2)
        return false;
    const std::optional<QByteArray> message = unb64u(parts[0]);
    const std::optional<QByteArray> signature = unb64u(parts[1]);
    const QByteArray expected = (QStringLiteral("velkani-echo-attune-v1:") + echoId + u':' + today()).toUtf8();
    return message && signature && *message == expected && m_key->verifyPss(*message, *signature, kPssSaltBytes);
}

RelayResponse EchoService::echoRequest(const RelayRequest& request)
{
    ++m_served;
    // "/api/echo/e1/posts/p2/view" becomes "e1", "posts", "p2", "view"; the later handlers get the
    // list without the id.
    const QStringList path = request.path.mid(QStringLiteral("/api/echo/").size()).split(u'/');
    const QString id = path.value(0);
    const auto it = m_echoes.find(id);
    if (it == m_echoes.end())
        throw RequestRefused("gone", 404);
    if (path.size() == 1 && request.method == "GET")
        return RelayResponse::json(200, it->second.description);
    // Pictures are public once posted: an image view loads them by address.
    if (path.size() == 3 && path[1] == u"media" && request.method == "GET") {
        const auto picture = it->second.media.find(path[2]);
        if (picture == it->second.media.end())
            throw RequestRefused("no_media", 404);
        return RelayResponse::text(200, picture->second, imageType(picture->second));
    }
    // Must stay ahead of the token check: these requests bring a signature and no token, and would
    // otherwise end in 401.
    if (std::optional<RelayResponse> answer = signedRequest(it->second, id, path.mid(1), request))
        return std::move(*answer);
    if (!tokenAdmits(request, id))
        throw RequestRefused("unauthorized", 401);
    return readerRequest(it->second, id, path.mid(1), request);
}

// Runs after the token check. The fixed paths are compared as whole lists, so a path with an extra
// segment does not match them and falls through to 404.
RelayResponse EchoService::readerRequest(
    Echo& echo, const QString& echoId, const QStringList& rest, const RelayRequest& request)
{
    const bool get = request.method == "GET";
    if (request.method == "POST" && rest == QStringList { QStringLiteral("posts") })
        return createPost(echo, echoId, request);
    if (request.method == "POST" && rest == QStringList { QStringLiteral("media") })
        return uploadMedia(echo, echoId, request);
    if (request.method == "POST" && rest == QStringList { QStringLiteral("me"), QStringLiteral("avatar") })
        return setMark(echo, echoId, request);
    if (get && rest == QStringList { QStringLiteral("posts") }) {
        // Removed posts stay in this list with their flag set.
        Json posts = Json::array();
        // Posts under review are the Conductor's to see, in the queue.
        for (const Json& post : echo.posts)
            if (textIn(post, "status") != u"pending" && textIn(post, "status") != u"rejected")
                posts.push_back(shown(echo, post));
        return RelayResponse::json(200, Json { { "posts", posts } });
    }
    if (get && rest.size() == 2 && rest[0] == u"standing") {
        // An unknown `pn` gets zeros, not an error. Badge, reverbs and velocity keep the values
        // given here; posts and amps are summed over the Echo, and the mark is filled in if there
        // is one.
        Json standing { { "badge", nullptr }, { "posts", 0 }, { "amps", 0 }, { "reverbs", 0 }, { "velocity", 0 },
            { "avatar", nullptr } };
        qint64 posts = 0;
        qint64 amps = 0;
        for (const Json& post : echo.posts) {
            if (textIn(post, "pn") == rest[1]) {
                ++posts;
                amps += post.value("amp", qint64(0));
            }
        }
        standing["posts"] = posts;
        standing["amps"] = amps;
        if (const auto mark = echo.marks.find(rest[1]); mark != echo.marks.end())
            standing["avatar"] = mark->second;
        return RelayResponse::json(200, standing);
    }
    if (rest.size() == 3 && rest[0] == u"posts") {
        const auto post = std::find_if(
            echo.posts.begin(), echo.posts.end(), [&](const Json& p) { return textIn(p, "id") == rest[1]; });
        if (post == echo.posts.end())
            throw RequestRefused("no_post", 404);
        // Answers for held and rejected posts too, which the list leaves out, so their poster can
        // learn the outcome. A seeded post without a status counts as live.
        if (get && rest[2] == u"status")
            return RelayResponse::json(200, Json { { "status", post->value("status", std::string("live")) } });
        if (!get && rest[2] == u"view") {
            const QString token = textIn(bodyOf(request), "view");
            // The token is the poster's per-day view token: one count each.
            if (!token.isEmpty() && echo.views.insert({ rest[1], token }).second)
                (*post)["views"] = (*post)["views"].get<qint64>() + 1;
            return RelayResponse::json(200, Json { { "ok", true } });
        }
        if (!get && rest[2] == u"amplify")
            return amplify(echo, *post, request);
    }
    throw RequestRefused("not_found", 404);
}

// Characters of a post body, as the app counts them (UTF-16 units).
constexpr qsizetype kMaxBody = 20'000;

// All checks come before the first change, so a refused post leaves the Echo as it was. The order
// also matters for the signature, whose text needs the picture ids read first.
RelayResponse EchoService::createPost(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const Json body = bodyOf(request);
    const QString id = textIn(body, "id");
    const QString pn = textIn(body, "pn");
    if (!safeId(id) || pn.isEmpty() || !body.contains("body") || !body["body"].is_string())
        throw RequestRefused("bad_body");
    if (textIn(body, "body").size() > kMaxBody)
        throw RequestRefused("bad_body");
    QStringList media;
    if (body.contains("media")) {
        if (!body["media"].is_array())
            throw RequestRefused("bad_media");
        for (const Json& item : body["media"]) {
            // An item that is not a string becomes an empty id, which no picture has since
            // uploaded ids begin with "img". Pictures must therefore be uploaded to this same Echo
            // before the post that names them.
            const QString mediaId = item.is_string() ? qstr(item.get<std::string>()) : QString();
            if (!echo.media.contains(mediaId))
                throw RequestRefused("bad_media");
            media.push_back(mediaId);
        }
    }
    if (!signedBy(pn, postText(echoId, body, media), textIn(body, "sig")))
        throw RequestRefused("bad_sig", 403);
    admitWriter(echo, pn, body);
    const QString parent = textIn(body, "parent");
    // Points into echo.posts, so it may be used only until the push_back below, which can move the
    // posts in memory.
    Json* parentPost = nullptr;
    if (!parent.isEmpty()) {
        for (Json& post : echo.posts)
            if (textIn(post, "id") == parent)
                parentPost = &post;
        // A reply to a post still in the queue is refused just like one to an unknown post.
        if (!parentPost || textIn(*parentPost, "status") == u"pending")
            throw RequestRefused("bad_parent");
    }
    // The poster chooses the id, and lookups elsewhere stop at the first match, so it must be
    // unique within the Echo.
    for (const Json& post : echo.posts)
        if (textIn(post, "id") == id)
            throw RequestRefused("duplicate", 409);
    const QString review = textIn(echo.description, "review");
    // Under "new_voices" a poster is held until a post of theirs has gone live; under "all" even
    // known voices wait.
    const bool held = review == u"all" || (review == u"new_voices" && !echo.voices.contains(pn));
    // Built field by field, so the signature, the proof and unknown keys of the request are not
    // stored or shown.
    Json post { { "id", id }, { "pn", pn }, { "body", body["body"] }, { "amp", 0 }, { "views", 0 }, { "reverbs", 0 },
        { "removed", false }, { "status", held ? "pending" : "live" },
        { "created", QDateTime::currentMSecsSinceEpoch() } };
    if (!parent.isEmpty())
        post["parent"] = parent;
    if (body.contains("title"))
        post["title"] = textIn(body, "title");
    if (!media.isEmpty())
        post["media"] = body["media"];
    // A held post earns its poster no voice and its parent no reverb yet; moderate() adds both on
    // approval.
    if (!held) {
        echo.voices.insert(pn);
        if (parentPost)
            (*parentPost)["reverbs"] = parentPost->value("reverbs", qint64(0)) + 1;
    } else
        echo.description["pending"] = echo.description.value("pending", qint64(0)) + 1;
    echo.posts.push_back(post);
    return RelayResponse::json(201, shown(echo, post));
}

// `vote` stands for the voter, and the pair with the post id makes repeats harmless: from 3, a
// first POST gives 4, the same POST again stays at 4, and DELETE returns to 3. A DELETE without an
// earlier vote changes nothing.
RelayResponse EchoService::amplify(Echo& echo, Json& post, const RelayRequest& request)
{
    const QString vote = textIn(bodyOf(request), "vote");
    if (vote.isEmpty())
        throw RequestRefused("bad_body");
    if (post.value("removed", false))
        throw RequestRefused("removed", 410);
    const std::pair<QString, QString> key { textIn(post, "id"), vote };
    const bool changed = request.method == "DELETE" ? echo.votes.erase(key) > 0 : echo.votes.insert(key).second;
    if (changed)
        post["amp"] = std::max<qint64>(0, post.value("amp", qint64(0)) + (request.method == "DELETE" ? -1 : 1));
    return RelayResponse::json(200, Json { { "amp", post["amp"] } });
}

RelayResponse EchoService::uploadMedia(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const Json body = bodyOf(request);
    const std::optional<QByteArray> picture = unb64u(textIn(body, "b64"));
    if (!picture || picture->isEmpty())
        throw RequestRefused("bad_body");
    if (picture->size() > kMaxPicture)
        throw RequestRefused("too_big", 413);
    // The signature covers the picture's hash, not its base64 text.
    const QString text = QStringList { QStringLiteral("velkani-echo-media-v1"), echoId,
        QString::fromLatin1(QCryptographicHash::hash(*picture, QCryptographicHash::Sha256).toHex()) }
                             .join(u'|');
    if (!signedBy(textIn(body, "pn"), text, textIn(body, "sig")))
        throw RequestRefused("bad_sig", 403);
    // A picture needs its own admission and proof of work, apart from the post that will use it.
    admitWriter(echo, textIn(body, "pn"), body);
    if (!imageKind(*picture))
        throw RequestRefused("bad_image");
    // The id comes from the content: "img" and 22 characters of the hash. Uploading the same
    // picture again gives the same id and stores no second copy.
    const QString id
        = QStringLiteral("img") + b64u(QCryptographicHash::hash(*picture, QCryptographicHash::Sha256)).left(22);
    echo.media[id] = *picture;
    return RelayResponse::json(201, Json { { "id", id } });
}

void EchoService::addAdminRoutes()
{
    // Anyone who reaches these can change any Echo: loopback peers only.
    const auto admin = [](auto handle) {
        // Takes a copy of the handler, since the route outlives this function. The peer is checked
        // before the body is read.
        return [handle](const RelayRequest& request) {
            if (!request.peerAddress.isLoopback())
                throw RequestRefused("forbidden", 403);
            return RelayResponse::json(200, handle(bodyOf(request)));
        };
    };
    const Json ok { { "ok", true } };
    m_server.route("POST", QStringLiteral("/admin/echo_create"), admin([this, ok](const Json& body) {
        createEcho(body.contains("echo") ? body["echo"] : Json());
        return ok;
    }));
    m_server.route("POST", QStringLiteral("/admin/echo_posts"), admin([this, ok](const Json& body) {
        // Missing "posts" becomes null, which seedPosts() refuses because it is not an array.
        seedPosts(textIn(body, "id"), body.contains("posts") ? body["posts"] : Json());
        return ok;
    }));
    m_server.route("POST", QStringLiteral("/admin/echo_allowance"), admin([this, ok](const Json& body) {
        // Leaving out "signatures" puts the default back.
        setDailyAllowance(body.value("signatures", kDefaultDailyAllowance));
        return ok;
    }));
    // Reading the number does not raise it, as admin routes are not counted.
    m_server.route("POST", QStringLiteral("/admin/echo_served"), admin([this](const Json&) {
        return Json { { "served", m_served } };
    }));
}

} // namespace velkani::relay
