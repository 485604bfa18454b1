#include "app/net/relay/board_api.h"

#include "app/crypto/primitives/encoding.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"
#include "app/net/transport/deployment.h"

namespace velkani {

using namespace relay_call;

namespace {
constexpr qsizetype kAbuseKeyBytes = 32;
}

BoardApi::BoardApi(QString origin) : m_origin(origin.isEmpty() ? Deployment::current().webOrigin : std::move(origin))
{
    while (m_origin.endsWith(u'/'))
        m_origin.chop(1);
}

std::optional<AbuseKey> BoardApi::parseAbuseKey(const QByteArray& body)
{
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    const auto kid = textOf(parsed, "kid");
    const auto pub = textOf(parsed, "pub");
    if (!kid || kid->isEmpty() || !pub)
        return std::nullopt;
    const auto decoded = fromBase64(*pub);
    if (!decoded || decoded->size() != kAbuseKeyBytes)
        return std::nullopt;
    return AbuseKey { *kid, *decoded };
}

QCoro::Task<std::optional<AbuseKey>> BoardApi::abuseKey() const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/abuse/key"));
    auto call = exchange("GET", url, {}, {}, relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        co_return std::nullopt;
    std::optional<AbuseKey> key = parseAbuseKey(answer.body);
    co_return key;
}

} // namespace velkani
