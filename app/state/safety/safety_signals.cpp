#include "app/state/safety/safety_signals.h"

#include "app/diag/event_log.h"
#include "app/safety/abuse_guard.h"
#include "app/state/app_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

SafetySignals::SafetySignals(AppState& state) : m_state(state)
{
}

bool SafetySignals::shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const
{
    const SafetySettings& safety = m_state.settings().safety;
    if (!safety.blur || message.mine() || message.deleted() || message.mediaKind() != MediaKind::none
        || message.viewOnce() || m_revealed.contains(message.id()))
        return false;
    if (chatId && safety.mutedChats.contains(*chatId))
        return false;
    return AbuseGuard::instance().flags(message.text());
}

void SafetySignals::revealFlagged(const QString& messageId)
{
    m_revealed.insert(messageId);
    m_state._log(u"safety"_s, u"revealed"_s);
    m_state.notifyListeners();
}

QCoro::Task<> SafetySignals::notifyPeerOfScreenshot(Conversation conversation)
{
    if (!m_state.shouldSecure(conversation))
        co_return;
    const std::optional<QString>& account = conversation.contact().accountId();
    m_state._log(u"trust"_s, u"sent_screenshot_alert"_s, Json { { "acct", EventLog::shortId(*account) } });
    auto telling = m_state._sendControl(std::move(conversation), Json { { "op", "sshot" } });
    co_await std::move(telling);
}

} // namespace velkani
