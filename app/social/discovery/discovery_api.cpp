/*
 * Builds each discovery request, sends it through exchange with a bearer header and the shared
 * time limit, and turns the answer into typed results. Refusals are handled per call: key and
 * deleteBeacon fold them into none or false, putBeaconAt returns a reason, while blindSign and
 * beacons throw. Where a 200 body is read, JSON of the wrong shape ends in RelayTypeError.
 * walkBeacons drives beacons page by page, feeding each page's next into the following request as
 * since.
 */
#include "app/social/discovery/discovery_api.h"

#include "app/crypto/primitives/bytes.h"
#include "app/net/relay/relay_api_call.h"
#include "app/social/discovery/discovery.h"
#include "app/util/json_parse.h"

#include <chrono>

namespace velkani {

using namespace relay_call;
using namespace std::chrono_literals;

namespace {

constexpr auto kDiscoveryLimit = 20s;

HttpHeaders bearer(const QString& token, bool json)
{
    HttpHeaders headers;
    headers.set("authorization", "Bearer " + token.toUtf8());
    return json ? withJson(std::move(headers)) : headers;
}

// A success answer: a JSON object, else RelayTypeError.
Json successObject(const Answer& answer)
{
    Json parsed = parseJson(answer.body);
    if (!parsed.is_object())
        throw RelayTypeError("discovery answer is no object");
    return parsed;
}

} // namespace

DiscoveryBudget::DiscoveryBudget(qint64 budget)
    : std::runtime_error("DiscoveryBudget(" + std::to_string(budget) + "/day)"), m_budget(budget)
{
}

DiscoveryApi::DiscoveryApi(QString base) : m_base(std::move(base))
{
    // The paths added later begin with "/", so "host//" is cut to "host" to avoid doubled slashes.
    while (m_base.endsWith(u'/'))
        m_base.chop(1);
}

QCoro::Task<std::optional<DiscoveryKey>> DiscoveryApi::key(QString token) const
{
    const QUrl url(m_base + QStringLiteral("/api/discovery/key"));
    auto call = exchange("GET", url, bearer(token, false), {}, kDiscoveryLimit);
    const Answer answer = co_await std::move(call);
    // Every status but 200 reads as no key, which tokensFor turns into "no_key"; a 200 with bad
    // contents throws instead.
    if (answer.status != 200)
        co_return std::nullopt;
    const Json object = successObject(answer);
    const std::optional<QString> n = textOf(object, "n");
    const std::optional<qint64> e = countOf(object, "e");
    if (!n || !e)
        throw RelayTypeError("discovery key lacks n or e");
    const std::optional<QByteArray> modulus = Discovery::unb64(*n);
    // The exponent must be positive before the cast below, since a negative one would wrap to a
    // huge unsigned value.
    if (!modulus || *e <= 0)
        throw RelayTypeError("discovery key is malformed");
    std::optional<DiscoveryKey> result
        = DiscoveryKey { BigInt(std::uint64_t(*e)), BigInt::fromBytes(bytesOf(*modulus)) };
    co_return result;
}

QCoro::Task<std::vector<std::optional<QString>>> DiscoveryApi::blindSign(QString token, QStringList blinded) const
{
    const QUrl url(m_base + QStringLiteral("/api/discovery/blind_sign"));
    Json list = Json::array();
    for (const QString& value : blinded)
        list.push_back(value);
    auto call = exchange("POST", url, bearer(token, true), jsonBody(Json { { "blinded", list } }), kDiscoveryLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status == 429) {
        const Json refusal = answer.objectOrEmpty();
        const auto budget = refusal.find("budget");
        // A missing or non-numeric budget becomes 0; the exception is thrown either way, so 0 can
        // mean that no figure was given.
        throw DiscoveryBudget(budget != refusal.end() && budget->is_number() ? qint64(budget->get<double>()) : 0);
    }
    if (answer.status != 200)
        throw RelayPlainError(QStringLiteral("blind_sign"), answer.status);
    const Json object = successObject(answer);
    const auto sigs = object.find("sigs");
    if (sigs == object.end() || !sigs->is_array())
        throw RelayTypeError("discovery answer has no list sigs");
    std::vector<std::optional<QString>> out;
    // Nulls keep their place, because tokensFor matches signatures to numbers by position.
    for (const Json& entry : *sigs) {
        if (!entry.is_string() && !entry.is_null())
            throw RelayTypeError("discovery signature is no text");
        out.push_back(entry.is_string() ? std::optional<QString>(qstr(entry.get<std::string>())) : std::nullopt);
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> DiscoveryApi::putBeaconAt(
    QString token, QString tokenText, QString box, int slot) const
{
    const QUrl url(m_base + QStringLiteral("/api/discovery/beacon"));
    Json body { { "token", tokenText }, { "box", box } };
    // Slot 0 is left out of the body, so only other slots are named.
    if (slot != 0)
        body["slot"] = slot;
    auto call = exchange("PUT", url, bearer(token, true), jsonBody(body), kDiscoveryLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200)
        co_return std::nullopt;
    const std::optional<QString> reason = textOf(answer.objectOrEmpty(), "error");
    // A missing or empty "error" still gives a reason, such as "http_503" for status 503.
    std::optional<QString> refused
        = reason && !reason->isEmpty() ? *reason : QStringLiteral("http_") + QString::number(answer.status);
    co_return refused;
}

QCoro::Task<bool> DiscoveryApi::deleteBeacon(QString token, std::optional<int> slot) const
{
    QString path = m_base + QStringLiteral("/api/discovery/beacon");
    // Slot 0 is sent here as "?slot=0"; leaving it out would ask for every beacon to go.
    if (slot)
        path += QStringLiteral("?slot=") + QString::number(*slot);
    auto call = exchange("DELETE", QUrl(path), bearer(token, false), {}, kDiscoveryLimit);
    const Answer answer = co_await std::move(call);
    co_return answer.status == 200;
}

QCoro::Task<BeaconPage> DiscoveryApi::beacons(QString token, qint64 since) const
{
    const QUrl url(m_base + QStringLiteral("/api/discovery/beacons?since=") + QString::number(since));
    auto call = exchange("GET", url, bearer(token, false), {}, kDiscoveryLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw RelayPlainError(QStringLiteral("beacons"), answer.status);
    const Json object = successObject(answer);
    BeaconPage page;
    page.mine = isTrue(object, "mine");
    const auto next = object.find("next");
    // Without next the page repeats since, which walkBeacons takes as the end.
    if (next == object.end() || next->is_null())
        page.next = since;
    else if (next->is_number())
        page.next = qint64(next->get<double>());
    else
        throw RelayTypeError("discovery next is no number");
    const auto rows = object.find("beacons");
    if (rows == object.end() || !rows->is_array())
        throw RelayTypeError("discovery answer has no list beacons");
    for (const Json& row : *rows) {
        // One malformed row rejects the whole page, so no partial page reaches the caller.
        if (!row.is_object() || !row.contains("id") || !row["id"].is_number() || !textOf(row, "t") || !textOf(row, "b"))
            throw RelayTypeError("discovery beacon row is malformed");
        page.rows.push_back(BeaconRow { qint64(row["id"].get<double>()), *textOf(row, "t"), *textOf(row, "b") });
    }
    co_return page;
}

QCoro::Task<> DiscoveryApi::walkBeacons(
    QString token, std::function<void(const QString& tag, const QString& box)> row) const
{
    qint64 since = 0;
    for (;;) {
        auto fetching = beacons(token, since);
        const BeaconPage page = co_await std::move(fetching);
        // Cuts a 43-character token text to its 16-character tag; a tag passes unchanged. Rows
        // handed over before a later page fails stay handed over.
        for (const BeaconRow& r : page.rows)
            row(r.t.left(16), r.b);
        // From since 0, 5000 rows with next 7000 go on at 7000, while 4999 rows end the walk. The
        // second test keeps a full page that does not advance from being fetched forever.
        if (page.rows.size() < size_t(kPageRows) || page.next == since)
            co_return;
        since = page.next;
    }
}

} // namespace velkani
