#include "tests/e2e/peer_call_ops.h"

#include "app/calls/call_engine.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerCallOps::handles(const std::string& op)
{
    return op == "call" || op == "callAnswer" || op == "callHangUp" || op == "callState";
}

QCoro::Task<Json> PeerCallOps::answer(Json request)
{
    if (!m_state)
        co_return failure(u"no state"_s);
    const std::string op = request.value("op", "");
    AppState& state = *m_state;
    if (op == "call") {
        // Started as the call screen starts it: the call goes on after the answer.
        auto starting = state.callEngine().startCall(qstr(request.value("with", "")), request.value("video", false));
        Q_UNUSED(starting);
    } else if (op == "callAnswer") {
        auto accepting = state.calls().rings().acceptIncomingCall();
        Q_UNUSED(accepting);
    } else if (op == "callHangUp") {
        state.callEngine().hangUp();
    } else {
        Json log = Json::array();
        for (const CallLogEntry& entry : state.storeBacked().callLog)
            log.push_back(Json { { "peer", entry.peer.toStdString() }, { "incoming", entry.incoming },
                { "connected", entry.connected }, { "reason", entry.reason.toStdString() } });
        const CallSessionPtr& session = state.callEngine().session();
        co_return Json { { "phase", phaseName(state.callEngine().phase()).toStdString() },
            { "connected", session && session->connectedAt.has_value() }, { "log", std::move(log) } };
    }
    co_return Json { { "ok", true } };
}

} // namespace velkani::test
