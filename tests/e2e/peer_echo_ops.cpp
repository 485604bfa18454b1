/*
 * Drives the public-Echo code of the state, one request at a time, and turns the results into
 * JSON. The entry method makes sure the recording notification service is in place, handles
 * consent, key, attune, load and state itself, and passes the other requests to a second
 * coroutine. Post lists come from one shared description, to which the attune, load and refresh
 * answers add view counts. Work that waits on the relay can outlive the state, so a QPointer copy
 * is tested before the state is read again.
 */
#include "tests/e2e/peer_echo_ops.h"

#include "app/desktop/push_service.h"
#include "app/net/relay/relay_api_call.h"
#include "app/social/echo/echo_public_crypto.h"
#include "app/state/app_state.h"
#include "app/state/social/public_echo_family.h"
#include "tests/e2e/peer_clock.h"
#include "tests/e2e/peer_json.h"
#include "tests/e2e/peer_notices.h"

#include <QCryptographicHash>

#include <chrono>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Takes what is usable: a value that is no array gives an empty list, and items that are not
// strings are skipped, so ["a", 3, "b"] gives "a" and "b".
QStringList textsOf(const Json& list)
{
    QStringList texts;
    if (list.is_array())
        for (const Json& item : list)
            if (item.is_string())
                texts.append(qstr(item.get<std::string>()));
    return texts;
}

Json refusalOr(const std::optional<QString>& refusal)
{
    return refusal ? failure(*refusal) : Json { { "ok", true } };
}

} // namespace

bool PeerEchoOps::handles(const std::string& op)
{
    // An op added to either coroutine has to be listed here as well, and one handled in answer
    // also in its test for the running ops.
    static const std::set<std::string> ops { "echoConsent", "echoKey", "echoAttune", "echoLoad", "echoState",
        "echoUpload", "echoPost", "echoRefresh", "echoPending", "echoPicture", "echoModerate", "echoReview",
        "echoNotices", "echoTap" };
    return ops.contains(op);
}

// Keeps the order of the posts, which postsOf relies on to add its view counts by index.
Json PeerEchoOps::described(const std::vector<EchoPost>& posts)
{
    Json list = Json::array();
    for (const EchoPost& post : posts)
        list.push_back(Json { { "id", post.id }, { "title", optionalText(post.title) }, { "tag", post.tag() },
            { "media", Json(std::vector<QString>(post.media.begin(), post.media.end())) }, { "status", post.status },
            { "removed", post.removed }, { "reverbs", post.reverbs }, { "amp", post.amp },
            { "parent", optionalText(post.parent) } });
    return Json { { "posts", std::move(list) } };
}

QCoro::Task<Json> PeerEchoOps::answerRunning(Json request)
{
    const QPointer<AppState> state = m_state;
    PublicEchoFamily& echoes = state->publicEchoes();
    const std::string op = request.value("op", "");
    const QString id = qstr(request.value("id", ""));
    if (op == "echoUpload") {
        // The text is in the URL alphabet, with - and _ in place of + and /.
        const auto bytes = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(request.value("b64", "")), QByteArray::Base64UrlEncoding);
        auto uploading = echoes.uploadPublicMedia(id, *bytes);
        const EchoUpload upload = co_await std::move(uploading);
        // The id decides: an upload with an id counts as done, and the error text is used only
        // without one.
        co_return upload.id ? Json { { "media", *upload.id } } : failure(upload.err.value_or(u"no id"_s));
    }
    if (op == "echoPost") {
        // A missing parent and an empty one mean the same: the post is made without a parent.
        const QString parent = qstr(request.value("parent", ""));
        auto posting = echoes.postPublic(id, qstr(request.value("body", "")), textsOf(request.value("media", Json())),
            parent.isEmpty() ? std::nullopt : std::optional<QString>(parent), qstr(request.value("title", "")));
        const std::optional<QString> refusal = co_await std::move(posting);
        // The echoes reference belongs to the state, so after the await the family is reached
        // again through the tested pointer.
        if (refusal || !state)
            co_return failure(refusal.value_or(u"state gone"_s));
        co_return Json { { "notice", optionalText(state->publicEchoes().takePostNotice()) } };
    }
    if (op == "echoRefresh") {
        // The move adds up and stays for later requests: two refreshes leave the clock 122 seconds
        // further on. It comes before the refresh so that the refresh reads the later time. Timers
        // do not fire sooner, since MovedClock passes their delays on unchanged.
        peerClock().advance(61s);
        auto refreshing = echoes.refreshAttunedPublic();
        co_await std::move(refreshing);
        // The refresh hands back no posts, so the answer is read from what the state now holds.
        co_return state ? postsOf(id) : failure(u"state gone"_s);
    }
    if (op == "echoPending") {
        auto loading = echoes.loadPendingPublic(id);
        const std::optional<QString> refusal = co_await std::move(loading);
        if (refusal || !state)
            co_return failure(refusal.value_or(u"state gone"_s));
        co_return described(*state->publicEchoes().reviewQueue(id));
    }
    if (op == "echoPicture") {
        const std::optional<QString> address = echoes.publicMediaUrl(id, qstr(request.value("media", "")));
        if (!address)
            co_return failure(u"no address"_s);
        auto fetching = relay_call::exchange("GET", QUrl(*address), {}, {}, 20s);
        const relay_call::Answer answer = co_await std::move(fetching);
        // The status is reported as it came and is not turned into a failure; the hash is of
        // whatever body arrived, so the test can compare pictures without carrying their bytes.
        co_return Json { { "status", answer.status },
            { "sha", QCryptographicHash::hash(answer.body, QCryptographicHash::Sha256).toHex().toStdString() } };
    }
    if (op == "echoModerate") {
        // An empty target is passed on as no target.
        const QString target = qstr(request.value("target", ""));
        auto applying = echoes.moderatePublic(
            id, qstr(request.value("what", "")), target.isEmpty() ? std::nullopt : std::optional<QString>(target));
        const std::optional<QString> refusal = co_await std::move(applying);
        co_return refusalOr(refusal);
    }
    if (op == "echoReview") {
        auto reviewing = echoes.reviewPublic(id, qstr(request.value("post", "")), request.value("approve", false));
        const std::optional<QString> refusal = co_await std::move(reviewing);
        co_return refusalOr(refusal);
    }
    if (op == "echoNotices") {
        Json shown = Json::array();
        // Reading does not clear the record, so a second request can list the same notifications
        // again.
        for (const NotifyRequest& notice : peerNotices().shown)
            shown.push_back(Json { { "id", notice.id }, { "body", notice.body }, { "title", notice.title },
                { "payload", notice.payload } });
        co_return Json { { "shown", std::move(shown) } };
    }
    // "echoTap": what the notification service's tap hands the state.
    state->_handleMessageAction(u"open"_s, qstr(request.value("payload", "")), std::nullopt);
    // Read right after the tap with no await between, so the request is the one the tap left.
    co_return Json { { "request", optionalText(state->takeNavToEcho()) } };
}

Json PeerEchoOps::postsOf(const QString& echoId) const
{
    // A null list, for an Echo with no posts held, is answered as an empty one.
    const std::vector<EchoPost>* posts = m_state->publicEchoes().posts(echoId);
    Json described = PeerEchoOps::described(posts ? *posts : std::vector<EchoPost>());
    // The null test comes first in the condition because size() is read through the pointer. Entry
    // i of the JSON is post i of the list.
    for (size_t i = 0; posts && i < posts->size(); ++i)
        described["posts"][i]["views"] = (*posts)[i].views;
    return described;
}

QCoro::Task<Json> PeerEchoOps::answer(Json request)
{
    const QPointer<AppState> state = m_state;
    PublicEchoFamily& echoes = state->publicEchoes();
    const std::string op = request.value("op", "");
    const QString id = qstr(request.value("id", ""));
    // The notification service is the recording one from the first request on.
    peerNotices();
    // The op and id were copied out above, so moving the request away here leaves them usable.
    if (op != "echoConsent" && op != "echoKey" && op != "echoAttune" && op != "echoLoad" && op != "echoState") {
        auto running = answerRunning(std::move(request));
        Json answered = co_await std::move(running);
        co_return answered;
    }
    if (op == "echoConsent") {
        auto agreeing = echoes.recordConsent();
        co_await std::move(agreeing);
        co_return Json { { "ok", true } };
    }
    if (op == "echoKey") {
        // Called before the key is read; its own result is not used, and the answer rests on
        // posterKey alone.
        echoes._pnPair(id);
        const std::optional<QString> pn = echoes.posterKey(id);
        co_return pn ? Json { { "pn", *pn } } : failure(u"no identity"_s);
    }
    if (op == "echoAttune" || op == "echoLoad") {
        std::optional<QString> refusal;
        // An attune request names its Echo inside the record, so the id used for the answer is
        // replaced by the record's; a load keeps the request's id.
        QString echoId = id;
        if (op == "echoAttune") {
            const std::optional<PublicEcho> echo = PublicEcho::fromJson(request.value("echo", Json()));
            if (!echo)
                co_return failure(u"no echo"_s);
            echoId = echo->id;
            auto attuning = echoes.attunePublic(*echo);
            refusal = co_await std::move(attuning);
        } else {
            auto loading = echoes.loadPublicPosts(id);
            refusal = co_await std::move(loading);
        }
        // Tested before the refusal, since postsOf reads the state without a test of its own.
        if (!state)
            co_return failure(u"state gone"_s);
        co_return refusal ? failure(*refusal) : postsOf(echoId);
    }
    const StoredPublicEchoes& stored = echoes.stored();
    const PublicEcho* attuned = stored.attuned.find(id);
    // A held token counts only on its own UTC day: one from yesterday gives "token": false. The
    // conductor question needs the attuned record, so it is false without one.
    const AttuneToken* token = stored.tokens.find(id);
    co_return Json { { "available", echoes.publicEchoesAvailable() },
        { "origin", stored.origin ? Json(*stored.origin) : Json(nullptr) }, { "attuned", attuned != nullptr },
        { "token", token && token->day == EchoPublicCrypto::utcDay() },
        { "conductor", attuned && echoes.isConductorOf(*attuned) } };
}

} // namespace velkani::test
