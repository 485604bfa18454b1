/*
 * Decides whether a message is blurred and tells a protecting peer about a screenshot. Revealed
 * ids live only in m_revealed, which shouldBlurAbusive consults before the abuse guard.
 */
#include "app/state/safety/safety_signals.h"

#include "app/diag/event_log.h"
#include "app/safety/abuse_guard.h"
#include "app/state/common/state_log.h"
#include "app/state/safety/safety_hooks.h"

using namespace Qt::StringLiterals;

namespace velkani {

SafetySignals::SafetySignals(const SafetyHooks& hooks) : m_hooks(hooks)
{
}

bool SafetySignals::shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const
{
    // These exemptions come first, so the guard sees only text that could still be blurred.
    if (!m_hooks.blurOn() || message.mine() || message.deleted() || message.mediaKind() != MediaKind::none
        || message.viewOnce() || m_revealed.contains(message.id()))
        return false;
    if (chatId && m_hooks.warningsMutedIn(*chatId))
        return false;
    return AbuseGuard::instance().flags(message.text());
}

void SafetySignals::revealFlagged(const QString& messageId)
{
    // Inserted before notify, so a listener that asks again at once already gets false. Revealing
    // the same id twice changes nothing in the set.
    m_revealed.insert(messageId);
    logState(u"safety", u"revealed");
    m_hooks.notify();
}

QCoro::Task<> SafetySignals::notifyPeerOfScreenshot(Conversation conversation)
{
    if (!m_hooks.protectedByPeer(conversation))
        co_return;
    const std::optional<QString>& account = conversation.contact().accountId();
    // Logged before the send, because the conversation is moved into the hook.
    logState(u"trust", u"sent_screenshot_alert", Json { { "acct", EventLog::shortId(*account) } });
    auto telling = m_hooks.sendControl(std::move(conversation), Json { { "op", "sshot" } });
    co_await std::move(telling);
}

} // namespace velkani
