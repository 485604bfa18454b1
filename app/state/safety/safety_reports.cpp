/*
 * Turns a chat into an abuse report for the board, and logs the smaller safety events.
 * sendAbuseReport settles who is accused and whether a report may go at all. It then awaits send,
 * which loads the messages, lets AbuseReportItems choose and fill in the evidence, and posts the
 * request. Account, store and blocking are reached through the hooks, so they must outlive this
 * object.
 */
#include "app/state/safety/safety_reports.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/safety/abuse_report_items.h"
#include "app/state/safety/safety_hooks.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The report sheet's reasons; any other text is logged as "other".
const QSet<QString>& reasonCodes()
{
    // Entries must be lower case: reasonCode lowers the text before the lookup, so a capital here
    // could not match.
    static const QSet<QString> codes { u"spam"_s, u"scam"_s, u"harassment"_s, u"inappropriate"_s, u"hate"_s,
        u"violence"_s, u"sexual"_s, u"impersonation"_s, u"self_harm"_s, u"illegal"_s, u"other"_s };
    return codes;
}

} // namespace

SafetyReports::SafetyReports(const SafetyHooks& hooks) : m_hooks(hooks)
{
}

QString SafetyReports::reasonCode(const QString& reason)
{
    // " Spam " is logged as "spam", while "rude" is not in the set and becomes "other".
    const QString code = reason.trimmed().toLower();
    return reasonCodes().contains(code) ? code : u"other"_s;
}

QCoro::Task<std::optional<AbuseReportResult>> SafetyReports::sendAbuseReport(
    Conversation conversation, QString reason, std::optional<QString> accused, std::optional<QSet<QString>> selected)
{
    const Contact& contact = conversation.contact();
    // Copied out of the conversation, because the conversation is moved into send below while the
    // accused is still needed.
    const std::optional<QString> about = contact.isGroup() ? accused : contact.accountId();
    const std::optional<QString> me = m_hooks.accountId();
    // The decoy session makes no connection and reveals nothing of the account.
    if (!about || about->isEmpty() || !me || me->isEmpty() || OfficialAccount::isOfficial(*about)
        || m_hooks.decoySession())
        co_return std::nullopt;
    // Whatever send throws ends here as nullopt, which keeps a failed report apart from the empty
    // result that means nothing qualified.
    try {
        auto sending = send(std::move(conversation), *about, *me, std::move(reason), std::move(selected));
        AbuseReportResult result = co_await std::move(sending);
        co_return result;
    } catch (const std::exception& error) {
        logState(u"trust", u"report_fail", Json { { "err", error.what() } });
    }
    co_return std::nullopt;
}

QCoro::Task<AbuseReportResult> SafetyReports::send(
    Conversation conversation, QString accused, QString me, QString reason, std::optional<QSet<QString>> selected)
{
    const QString chatId = conversation.contact().id();
    const AbuseReportItems::Scope scope { accused, conversation.contact().isGroup(), std::move(selected) };
    // Taken before the first wait, since this object may be gone when the coroutine resumes.
    const LifeToken::Watch alive = m_life.watch();
    MessageStore& store = m_hooks.messageStore();
    auto loading = store.loadAllMessages(chatId);
    const QList<Message> chosen = AbuseReportItems::choose(co_await std::move(loading), scope);
    // A state closed meanwhile takes its store with it.
    if (alive.gone())
        co_return AbuseReportResult {};
    auto reading = store.franksByWire(chatId, accused);
    const QMap<QString, Json> franks = co_await std::move(reading);
    AbuseReportRequest request { accused, me, std::move(reason) };
    AbuseReportItems::fill(request, chosen, franks, scope);
    if (request.evidence.empty() && request.context.empty())
        co_return AbuseReportResult {};
    // Counts and scope are read now because the request is moved into the call below. Nothing
    // after that wait uses a member, so the watch is not asked again.
    const Json counts { { "acct", EventLog::shortId(accused) }, { "n", request.evidence.size() },
        { "ctx", request.context.size() } };
    const QString scopeName = request.scope;
    auto reporting = BoardApi().abuseReport(std::move(request));
    const AbuseReportResult result = co_await std::move(reporting);
    Json data = counts;
    data["ok"] = result.verified;
    data["scope"] = scopeName;
    logState(u"trust", u"report_sent", data);
    co_return result;
}

void SafetyReports::reportContact(const QString& accountId, const QString& reason)
{
    logState(
        u"trust", u"reported", Json { { "acct", EventLog::shortId(accountId) }, { "reason", reasonCode(reason) } });
    // The report consists of the log line and this block; the board is not contacted.
    m_hooks.block(accountId);
}

void SafetyReports::logSafety(const Json& data)
{
    // Built afresh so that keys other than "act" and "at" stay out of the log: {act: "cancel", x:
    // 1} is logged as {act: "cancel", at: "send"}.
    Json entry = Json::object();
    if (const std::optional<QString> act = jsonread::textAt(data, "act"))
        entry["act"] = act->toStdString();
    entry["at"] = jsonread::textAt(data, "at").value_or(u"send"_s).toStdString();
    logState(u"safety", u"send_nudge", entry);
}

} // namespace velkani
