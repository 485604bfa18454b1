// How the Echo service lets an Echo be run: signed moderation requests of
// the Conductor and the moderators, the review queue, the Echo's picture and
// each poster's own mark. Moderation, the queue and the picture carry the
// acting poster's key ("by") and signature instead of an attune token.

#include "relay/echo_routes.h"
#include "relay/echo_wire.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/relay_types.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace velkani::relay {

using namespace echo_wire;

namespace {

// Bytes of an Echo's picture.
constexpr qsizetype kMaxEchoPicture = 150'000;
// Base64 writes four characters for every three bytes: 150,000 bytes make 200,000 characters, and
// 4096 more leave room for the JSON around them, 204,096 in all.
constexpr qint64 kMaxAvatarBody = (kMaxEchoPicture + 2) / 3 * 4 + 4096;

// Operations of moderators; every other one is the Conductor's alone.
const QStringList& moderatorOps()
{
    static const QStringList ops { QStringLiteral("remove"), QStringLiteral("mute"), QStringLiteral("unmute"),
        QStringLiteral("approve"), QStringLiteral("reject") };
    return ops;
}

// A missing or non-array "mods" gives an empty list, and entries that are not strings are skipped.
QStringList modsOf(const Json& description)
{
    QStringList mods;
    if (description.contains("mods") && description["mods"].is_array())
        for (const Json& mod : description["mods"])
            if (mod.is_string())
                mods.append(qstr(mod.get<std::string>()));
    return mods;
}

// The pointer leads into the vector itself, so callers change the stored post through it. It must
// not be kept across a push_back, which may move the elements.
Json* postById(std::vector<Json>& posts, const QString& id)
{
    const auto post = std::find_if(posts.begin(), posts.end(), [&](const Json& p) { return textIn(p, "id") == id; });
    if (post == posts.end())
        throw RequestRefused("no_post", 404);
    return &*post;
}

// One to three topic codes: short lower-case words.
bool topicsReadable(const QStringList& codes)
{
    // "art,music" split at the comma passes as two codes. An empty target splits into one empty
    // code, which the pattern refuses.
    static const QRegularExpression code(QStringLiteral("^[a-z]{1,24}$"));
    return !codes.isEmpty() && codes.size() <= 3
        && std::all_of(codes.begin(), codes.end(), [](const QString& c) { return code.match(c).hasMatch(); });
}

// A wave-mark code: a glyph key and a colour number joined by ":".
bool markReadable(const QString& mark)
{
    // "wave_2:17" passes; "wave:1000" fails on its fourth digit.
    static const QRegularExpression form(QStringLiteral("^[a-z0-9_]{1,32}:[0-9]{1,3}$"));
    return form.match(mark).hasMatch();
}

} // namespace

// Callers check the signature first, so `pn` is proven to be the writer's own by the time the mute
// list is asked. The proof of work comes last, after the two refusals it could not change; a body
// without "pow" hands null to the verifier.
void EchoService::admitWriter(const Echo& echo, const QString& pn, const Json& body)
{
    if (echo.muted.contains(pn))
        throw RequestRefused("muted", 403);
    if (echo.description.value("closed", false))
        throw RequestRefused("closed", 403);
    if (!m_pow.verifyProof(body.contains("pow") ? body["pow"] : Json()))
        throw RequestRefused("pow", 428);
}

// The mark is looked up at reading time and put on a copy. A poster's new mark therefore shows on
// old posts too, and the stored post never holds a "pav".
Json EchoService::shown(const Echo& echo, const Json& post)
{
    Json out = post;
    const auto mark = echo.marks.find(textIn(post, "pn"));
    out["pav"] = mark == echo.marks.end() ? Json(nullptr) : Json(mark->second);
    return out;
}

// nullopt means the request is none of these, and echoRequest() then goes on to the token check.
// With more than one segment `what` stays empty, so "me/avatar" is not taken for the Echo's own
// picture and reaches setMark().
std::optional<RelayResponse> EchoService::signedRequest(
    Echo& echo, const QString& echoId, const QStringList& rest, const RelayRequest& request)
{
    const QString what = rest.size() == 1 ? rest[0] : QString();
    if (request.method == "POST" && what == u"mod")
        return moderate(echo, echoId, request);
    if (request.method == "GET" && what == u"pending")
        return pending(echo, echoId, request);
    if (request.method == "POST" && what == u"avatar")
        return setAvatar(echo, echoId, request);
    // The picture is public like the Echo's description.
    if (request.method == "GET" && what == u"avatar") {
        if (echo.avatar.isEmpty())
            throw RequestRefused("no_avatar", 404);
        return RelayResponse::text(200, echo.avatar, imageType(echo.avatar));
    }
    return std::nullopt;
}

// Checks run from form to signature to role, and the description is touched only after all three.
// The signed text names the Echo, the operation and the target, so a signature for one cannot
// serve another: muting "p9" in "e1" signs "velkani-echo-mod-v1|e1|mute|p9|", where the empty last
// item leaves the closing bar.
RelayResponse EchoService::moderate(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const Json body = bodyOf(request);
    const QString op = textIn(body, "op");
    const QString by = textIn(body, "by");
    const bool hasTarget = body.contains("target");
    const QString target = textIn(body, "target");
    if (op.isEmpty() || by.isEmpty() || (hasTarget && !body["target"].is_string()))
        throw RequestRefused("bad_body");
    const QString text
        = QStringList { QStringLiteral("velkani-echo-mod-v1"), echoId, op, target, QString() }.join(u'|');
    if (!signedBy(by, text, textIn(body, "sig")))
        throw RequestRefused("bad_sig", 403);
    Json& description = echo.description;
    const bool conductor = !by.isEmpty() && textIn(description, "conductor") == by;
    QStringList mods = modsOf(description);
    // A moderator sending an unknown operation is stopped here with "forbidden"; the Conductor
    // sending the same one gets as far as "bad_op" at the end of the chain.
    if (!conductor && !(mods.contains(by) && moderatorOps().contains(op)))
        throw RequestRefused("forbidden", 403);
    // Called inside the branches because close and reopen take no target, while review and topics
    // have value rules of their own.
    const auto needTarget = [&] {
        if (!safeId(target))
            throw RequestRefused("bad_body");
    };
    if (op == u"remove") {
        needTarget();
        Json* post = postById(echo.posts, target);
        // The old status must be read before it is overwritten, or a post removed from the queue
        // would still be counted as pending. The post stays in the list, marked in both fields:
        // readers are filtered by "status", amplify() asks "removed".
        if (textIn(*post, "status") == u"pending")
            description["pending"] = std::max<qint64>(0, description.value("pending", qint64(0)) - 1);
        (*post)["status"] = "removed";
        (*post)["removed"] = true;
    } else if (op == u"mute" || op == u"unmute") {
        needTarget();
        if (op == u"mute")
            echo.muted.insert(target);
        else
            echo.muted.erase(target);
    } else if (op == u"appoint" || op == u"dismiss") {
        needTarget();
        // Taking the name out first keeps it from being listed twice when someone is appointed
        // again.
        mods.removeAll(target);
        if (op == u"appoint")
            mods.append(target);
        description["mods"] = Json(std::vector<QString>(mods.begin(), mods.end()));
    } else if (op == u"close" || op == u"reopen") {
        description["closed"] = op == u"close";
    } else if (op == u"review") {
        // createPost() reads this mode for new posts only; posts already in the queue stay there
        // until they are approved, rejected or removed.
        if (target != u"open" && target != u"new_voices" && target != u"all")
            throw RequestRefused("bad_body");
        description["review"] = target;
    } else if (op == u"topics") {
        const QStringList codes = target.split(u',');
        if (!topicsReadable(codes))
            throw RequestRefused("bad_body");
        description["topics"] = Json(std::vector<QString>(codes.begin(), codes.end()));
    } else if (op == u"approve" || op == u"reject") {
        needTarget();
        Json* post = postById(echo.posts, target);
        // A second decision on the same post ends here, so the queue count, the voice and the
        // parent's reverbs change once per post.
        if (textIn(*post, "status") != u"pending")
            throw RequestRefused("not_pending", 409);
        // Seeded posts may be pending without having been counted, hence the floor at zero.
        description["pending"] = std::max<qint64>(0, description.value("pending", qint64(0)) - 1);
        (*post)["status"] = op == u"approve" ? "live" : "rejected";
        if (op == u"approve") {
            // From now on the poster passes "new_voices" review unheld. The parent's reverb, which
            // createPost() left out while the reply was held, is counted here: 4 becomes 5.
            echo.voices.insert(textIn(*post, "pn"));
            if (const QString parent = textIn(*post, "parent"); !parent.isEmpty())
                for (Json& other : echo.posts)
                    if (textIn(other, "id") == parent)
                        other["reverbs"] = other.value("reverbs", qint64(0)) + 1;
        }
    } else {
        throw RequestRefused("bad_op");
    }
    return RelayResponse::json(200, Json { { "ok", true } });
}

// The signature travels in the query, as a GET carries no body here. Values are fully decoded
// first so that they match the text that was signed.
RelayResponse EchoService::pending(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const QString by = request.query.queryItemValue(QStringLiteral("by"), QUrl::FullyDecoded);
    const QString day = request.query.queryItemValue(QStringLiteral("day"), QUrl::FullyDecoded);
    const QString sig = request.query.queryItemValue(QStringLiteral("sig"), QUrl::FullyDecoded);
    const QString text = QStringList { QStringLiteral("velkani-echo-pending-v1"), echoId, day }.join(u'|');
    // Only today's signature opens the queue, so a copied link stops working.
    if (by.isEmpty() || day != today() || !signedBy(by, text, sig))
        throw RequestRefused("bad_sig", 403);
    if (textIn(echo.description, "conductor") != by && !modsOf(echo.description).contains(by))
        throw RequestRefused("forbidden", 403);
    Json posts = Json::array();
    for (const Json& post : echo.posts)
        if (textIn(post, "status") == u"pending")
            posts.push_back(shown(echo, post));
    return RelayResponse::json(200, Json { { "posts", posts } });
}

// The signature covers the picture's hash, so it holds for these exact bytes in this Echo.
// Moderators are refused: the picture is the Conductor's alone.
RelayResponse EchoService::setAvatar(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const Json body = bodyOf(request);
    const std::optional<QByteArray> picture = unb64u(textIn(body, "b64"));
    const QString by = textIn(body, "by");
    if (!picture || picture->isEmpty() || by.isEmpty())
        throw RequestRefused("bad_body");
    const QString text = QStringList { QStringLiteral("velkani-echo-avatar-v1"), echoId, shaHex(*picture) }.join(u'|');
    if (!signedBy(by, text, textIn(body, "sig")))
        throw RequestRefused("bad_sig", 403);
    if (textIn(echo.description, "conductor") != by)
        throw RequestRefused("forbidden", 403);
    if (picture->size() > kMaxEchoPicture)
        throw RequestRefused("too_big", 413);
    if (!imageKind(*picture))
        throw RequestRefused("bad_image");
    echo.avatar = *picture;
    // The count starts at zero, so the first picture is version "1". The description carries this
    // number rather than the picture, which lets readers notice a change.
    const QString version = QString::number(++echo.avatarVersion);
    echo.description["avatar"] = version;
    return RelayResponse::json(200, Json { { "avatar", version } });
}

// An empty "code" withdraws the mark and is signed like any other, so a body lacking the key is
// refused rather than read as a withdrawal.
RelayResponse EchoService::setMark(Echo& echo, const QString& echoId, const RelayRequest& request)
{
    const Json body = bodyOf(request);
    const QString pn = textIn(body, "pn");
    const QString code = textIn(body, "code");
    if (pn.isEmpty() || !body.contains("code") || !body["code"].is_string())
        throw RequestRefused("bad_body");
    const QString text = QStringList { QStringLiteral("velkani-echo-pn-avatar-v1"), echoId, code }.join(u'|');
    if (!signedBy(pn, text, textIn(body, "sig")))
        throw RequestRefused("bad_sig", 403);
    if (code.isEmpty()) {
        echo.marks.erase(pn);
        return RelayResponse::json(200, Json { { "avatar", nullptr } });
    }
    if (!markReadable(code))
        throw RequestRefused("bad_code");
    echo.marks[pn] = code;
    return RelayResponse::json(200, Json { { "avatar", code } });
}

// The path holds the Echo's id, so the limit has to be set anew for each Echo; createEcho() does
// so.
void EchoService::limitAvatarBody(const QString& echoId)
{
    m_server.limitBody("POST", QStringLiteral("/api/echo/") + echoId + QStringLiteral("/avatar"), kMaxAvatarBody);
}

} // namespace velkani::relay
