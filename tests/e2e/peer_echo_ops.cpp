#include "tests/e2e/peer_echo_ops.h"

#include "app/social/echo/echo_public_crypto.h"
#include "app/state/app_state.h"
#include "app/state/social/public_echo_family.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerEchoOps::handles(const std::string& op)
{
    return op == "echoConsent" || op == "echoKey" || op == "echoAttune" || op == "echoLoad" || op == "echoState";
}

Json PeerEchoOps::postsOf(const QString& echoId) const
{
    Json list = Json::array();
    if (const std::vector<EchoPost>* posts = m_state->publicEchoes().posts(echoId))
        for (const EchoPost& post : *posts)
            list.push_back(Json { { "id", post.id }, { "views", post.views } });
    return Json { { "posts", std::move(list) } };
}

QCoro::Task<Json> PeerEchoOps::answer(Json request)
{
    const QPointer<AppState> state = m_state;
    PublicEchoFamily& echoes = state->publicEchoes();
    const std::string op = request.value("op", "");
    const QString id = qstr(request.value("id", ""));
    if (op == "echoConsent") {
        auto agreeing = echoes.recordConsent();
        co_await std::move(agreeing);
        co_return Json { { "ok", true } };
    }
    if (op == "echoKey") {
        echoes._pnPair(id);
        const std::optional<QString> pn = echoes.posterKey(id);
        co_return pn ? Json { { "pn", *pn } } : failure(u"no identity"_s);
    }
    if (op == "echoAttune" || op == "echoLoad") {
        std::optional<QString> refusal;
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
        if (!state)
            co_return failure(u"state gone"_s);
        co_return refusal ? failure(*refusal) : postsOf(echoId);
    }
    const StoredPublicEchoes& stored = echoes.stored();
    const PublicEcho* attuned = stored.attuned.find(id);
    const AttuneToken* token = stored.tokens.find(id);
    co_return Json { { "available", echoes.publicEchoesAvailable() },
        { "origin", stored.origin ? Json(*stored.origin) : Json(nullptr) }, { "attuned", attuned != nullptr },
        { "token", token && token->day == EchoPublicCrypto::utcDay() },
        { "conductor", attuned && echoes.isConductorOf(*attuned) } };
}

} // namespace velkani::test
