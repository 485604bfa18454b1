/*
 * Carries out three requests that put a receiver or this very process under stress: a contact
 * share, a deeply nested control and a SIGKILL tied to the event log. answer() picks the road by
 * op, and the two sends need a conversation while the kill does not. Each send is awaited before
 * its ok is given.
 */
#include "tests/e2e/peer_inbound_ops.h"

#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/send/send_family.h"
#include "tests/e2e/peer_json.h"

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerInboundOps::handles(const std::string& op)
{
    return op == "sendContact" || op == "sendDeep" || op == "dieAt";
}

QCoro::Task<Json> PeerInboundOps::answer(Json request, std::optional<Conversation> chat)
{
    const std::string op = request.value("op", "");
    // Comes before the check of chat, because this request names no conversation.
    if (op == "dieAt")
        co_return dieAt(qstr(request.value("action", "")));
    if (!chat)
        co_return failure(u"no such conversation"_s);
    if (op == "sendContact") {
        auto sending = sendContact(*chat, qstr(request.value("account", "")), qstr(request.value("label", "")));
        co_return co_await std::move(sending);
    }
    auto sending = sendDeep(*chat, request.value("depth", 1));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> PeerInboundOps::sendContact(Conversation chat, QString account, QString label)
{
    auto sending = m_state->mediaSend().sendContactShare(std::move(chat), std::move(account), std::move(label));
    co_await std::move(sending);
    co_return Json { { "ok", true } };
}

QCoro::Task<Json> PeerInboundOps::sendDeep(Conversation chat, int depth)
{
    // Built from the inside out, so that making it recurses nowhere.
    Json deep = Json::array();
    // Each turn wraps the list once more: depth 3 takes two turns and gives [[[]]]. A depth of 1
    // or less takes none and sends the plain [].
    for (int level = 1; level < depth; ++level) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    Json ctl { { "t", "deep" }, { "v", std::move(deep) } };
    auto sending = m_state->send()._sendControl(std::move(chat), std::move(ctl));
    co_await std::move(sending);
    co_return Json { { "ok", true } };
}

Json PeerInboundOps::dieAt(QString action)
{
    EventLog& log = EventLog::instance();
    // Looks only at the newest event at each change, so events logged before this request do not
    // count unless still the newest at the next change. SIGKILL cannot be caught: no destructor,
    // flush or shutdown runs after it. The connection stays, so a second request adds another
    // action and does not replace the first.
    QObject::connect(&log, &EventLog::changed, &log, [&log, action] {
        const std::deque<DiagEvent> events = log.events();
        if (!events.empty() && events.back().action == action)
            ::kill(::getpid(), SIGKILL);
    });
    return Json { { "ok", true } };
}

} // namespace velkani::test
