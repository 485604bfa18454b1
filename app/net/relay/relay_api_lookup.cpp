// The account directory and the small lookups of the current relay. Most of
// them never fail: a lookup that cannot be answered is absent and the caller
// keeps its default.

#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"
#include "app/net/transport/deployment.h"
#include "app/util/json_parse.h"

#include <QRegularExpression>

namespace velkani {

using namespace relay_call;
namespace limits = relay_api_limits;

namespace {

// Accepts "cell" followed by a number from 1 to 9999 without leading zeros: "cell7" and "cell9999"
// match, while "cell0", "cell07" and "cell10000" do not. The static is built on the first call and
// reused after that.
const QRegularExpression& cellIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^cell[1-9][0-9]{0,3}$"));
    return pattern;
}

const QRegularExpression& dataRegionPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(eu|in)$"));
    return pattern;
}

// Joins onto the deployment's directory base instead of going through url(), as the relay's own
// endpoints do. The two strings are joined as they are, so both callers pass a path with its
// leading slash.
QUrl directoryUrl(const QString& path)
{
    return QUrl(Deployment::current().accountDirectory + path);
}

// A failed placement carries neither cell nor host, only the reason: "bad_answer", "refused_host",
// "unreachable", or "http_" with the status, such as "http_503".
AcdPlacement placement(QString why)
{
    return AcdPlacement { std::nullopt, std::nullopt, std::move(why) };
}

} // namespace

QString RelayApi::acdEndpointFor(const QString& cellId)
{
    return Deployment::current().cellHost(cellId);
}

// The form is checked before the meaning: both fields must be text and the cell id well formed
// before a host is derived from that id. The log entry for a broken body does not end the parse;
// the field check below still decides.
AcdPlacement RelayApi::acdParse(const QByteArray& body)
{
    const Json parsed = parseJson(body);
    if (parsed.is_discarded())
        EventLog::instance().logError(u"relay_api", u"acd answer is no JSON");
    const auto cellId = textOf(parsed, "cell_id");
    const auto endpoint = textOf(parsed, "endpoint");
    if (!cellId || !endpoint || !cellIdPattern().match(*cellId).hasMatch())
        return placement(QStringLiteral("bad_answer"));
    // The directory may only place an account on the host its own cell id names.
    const QString host = endpoint->trimmed().toLower();
    // The answer's endpoint was trimmed and lower-cased, but the derived host is compared as it
    // comes, so it must be in lower case to match. The placement carries the normalised form.
    if (host != acdEndpointFor(*cellId))
        return placement(QStringLiteral("refused_host"));
    return AcdPlacement { *cellId, host, QStringLiteral("ok") };
}

QCoro::Task<AcdPlacement> RelayApi::acdBootstrap()
{
    try {
        auto call = exchange("GET", directoryUrl(QStringLiteral("/api/acd/bootstrap")), {}, {}, limits::kShort);
        const Answer answer = co_await std::move(call);
        if (answer.status != 200)
            co_return placement(QStringLiteral("http_") + QString::number(answer.status));
        co_return acdParse(answer.body);
    } catch (const std::exception& error) {
        // An exception from the request or the parse ends here as "unreachable", so the caller
        // reads the reason text and needs no handler of its own for it.
        EventLog::instance().logError(u"relay_api", error);
        co_return placement(QStringLiteral("unreachable"));
    }
}

// Shared by the three region lookups, so they accept the same values. The match is exact and
// case-sensitive: "eu" passes, "EU" is absent.
std::optional<QString> RelayApi::regionIn(const QByteArray& body)
{
    const Json parsed = parseJson(body);
    const auto region = textOf(parsed, "region");
    if (!region || !dataRegionPattern().match(*region).hasMatch())
        return std::nullopt;
    return region;
}

QCoro::Task<std::optional<QString>> RelayApi::acdRegion()
{
    try {
        auto call = exchange("GET", directoryUrl(QStringLiteral("/api/acd/region")), {}, {}, limits::kShort);
        const Answer answer = co_await std::move(call);
        if (answer.status != 200)
            co_return std::nullopt;
        co_return regionIn(answer.body);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_api", error);
        co_return std::nullopt;
    }
}

// Unlike acdRegion, this has no catch: an exception from the request reaches the awaiting caller,
// while a status other than 200 is merely absent.
QCoro::Task<std::optional<QString>> RelayApi::dataRegion(QString token) const
{
    auto call
        = exchange("GET", url(QStringLiteral("/api/account/data_region")), authHeaders(token), {}, limits::kShort);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        co_return std::nullopt;
    co_return regionIn(answer.body);
}

// The result can differ from the argument: asking for "eu" when "in" already holds returns "in".
// Callers must go on with the returned region, not the one they sent.
QCoro::Task<std::optional<QString>> RelayApi::tagDataRegion(QString token, QString region) const
{
    const Json body { { "region", region } };
    auto call = exchange("PUT", url(QStringLiteral("/api/account/data_region")), authHeaders(token, {}, true),
        jsonBody(body), limits::kShort);
    const Answer answer = co_await std::move(call);
    // 409: the region was set before; its body names the region that holds.
    if (answer.status != 200 && answer.status != 409)
        co_return std::nullopt;
    co_return regionIn(answer.body);
}

// Nothing to take is no failure: a 404 and a 200 whose blob is null both come back absent. Other
// statuses throw, so a caller that polls can tell waiting from trouble.
QCoro::Task<std::optional<QString>> RelayApi::takeProvision(QString linkId) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/provision/") + pathSegment(linkId)), {}, {}, limits::kShort);
    const Answer answer = co_await std::move(call);
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status != 200)
        throw RelayPlainError(QStringLiteral("provision"), answer.status);
    const Json object = answer.objectOrEmpty();
    // Only an explicit null means "nothing yet"; a blob field that is missing altogether goes on
    // to requireText.
    if (const auto it = object.find("blob"); it != object.end() && it->is_null())
        co_return std::nullopt;
    co_return requireText(object, "blob");
}

QCoro::Task<std::optional<Json>> RelayApi::turnCredentials(QString token) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/turn")), authHeaders(token), {}, limits::kShort);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        co_return std::nullopt;
    // The fields are not checked here, so the caller must look for each one it needs.
    Json object = answer.objectOrEmpty();
    co_return object;
}

// Sends the version already held and returns {"version": n, "entries": {id: {"answer", "base"}}}.
// Absent covers an unchanged corpus as well as a failed or unusable answer, so in each case the
// caller has nothing to replace its copy with.
QCoro::Task<std::optional<Json>> RelayApi::corpus(qint64 versionHeld) const
{
    try {
        auto call = exchange(
            "GET", url(QStringLiteral("/api/corpus?have=") + QString::number(versionHeld)), {}, {}, limits::kShort);
        const Answer answer = co_await std::move(call);
        const Json object = answer.objectOrEmpty();
        if (answer.status != 200 || isTrue(object, "unchanged"))
            co_return std::nullopt;
        const auto version = object.find("version");
        const auto book = object.find("book");
        // The version must be stored as an integer: 3 is accepted, 3.0 is not.
        if (version == object.end() || !version->is_number_integer() || book == object.end() || !book->is_object())
            co_return std::nullopt;
        const auto entries = book->find("entries");
        if (entries == book->end() || !entries->is_array() || entries->empty())
            co_return std::nullopt;
        Json kept = Json::object();
        // Turns the array into an object keyed by id. An incomplete entry is skipped without
        // spoiling the rest, and when an id repeats, the later entry wins. Trimming serves only
        // the blank test; the answer is kept with its original spacing.
        for (const Json& entry : *entries) {
            const auto id = textOf(entry, "id");
            const auto text = textOf(entry, "answer");
            const auto base = textOf(entry, "base");
            if (!id || id->isEmpty() || !text || text->trimmed().isEmpty() || !base || base->isEmpty())
                continue;
            kept[id->toStdString()] = Json { { "answer", *text }, { "base", *base } };
        }
        // If every entry was skipped, the answer counts as absent, so a caller never receives a
        // corpus with no entries.
        if (kept.empty())
            co_return std::nullopt;
        co_return Json { { "version", *version }, { "entries", kept } };
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_api", error);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::map<QString, QStringList>>> RelayApi::frontends() const
{
    try {
        auto call = exchange("GET", url(QStringLiteral("/api/frontends")), {}, {}, limits::kProbe);
        const Answer answer = co_await std::move(call);
        if (answer.status != 200)
            co_return std::nullopt;
        const Json parsed = parseJson(answer.body);
        // This throw is caught below in the same method: it puts the malformed answer in the log
        // and still ends as absent.
        if (!parsed.is_object())
            throw RelayTypeError("frontends answer is no object");
        const auto list = parsed.find("frontends");
        if (list == parsed.end() || !list->is_array())
            co_return std::nullopt;
        std::map<QString, QStringList> result;
        for (const Json& element : *list) {
            const auto host = textOf(element, "host");
            // contains must come first, because operator[] on a const Json needs the key to exist.
            if (!host || host->isEmpty() || !element.contains("ips") || !element["ips"].is_array())
                continue;
            QStringList ips;
            for (const Json& ip : element["ips"]) {
                if (ip.is_string() && !ip.get<std::string>().empty())
                    ips.append(qstr(ip.get<std::string>()));
            }
            // A host is listed only with at least one address. If a host appears twice, the later
            // usable list replaces the earlier one; they are not merged.
            if (!ips.isEmpty())
                result[*host] = ips;
        }
        if (result.empty())
            co_return std::nullopt;
        co_return result;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_api", error);
        co_return std::nullopt;
    }
}

// Only the status counts, not the body. An exception is logged and reads as unhealthy, so false
// does not tell an unreachable relay from one that answered with another status.
QCoro::Task<bool> RelayApi::health() const
{
    try {
        auto call = exchange("GET", url(QStringLiteral("/api/health")), {}, {}, limits::kProbe);
        const Answer answer = co_await std::move(call);
        co_return answer.status == 200;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_api", error);
        co_return false;
    }
}

} // namespace velkani
