#include "app/state/contacts/open_chat_presence.h"

#include "app/diag/event_log.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/presence_out.h"

namespace velkani {

namespace {

QCoro::Task<> askQuietly(QCoro::Task<> asking)
{
    try {
        co_await std::move(asking);
    } catch (const std::exception& e) {
        logState(u"error", u"presq_send_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

} // namespace

void OpenChatPresence::refresh(const QString& account)
{
    announce(account, true);
    RelayChannel* channel = m_hooks.channel();
    if (!channel || m_hooks.isBlocked(account))
        return;
    channel->queryPresence(account);
    if (std::optional<Conversation> peer = m_hooks.connected(account)) {
        auto asking = askQuietly(m_hooks.sendControl(std::move(*peer), Json { { "op", "presq" } }, true));
        Q_UNUSED(asking);
    }
}

void OpenChatPresence::announce(const QString& account, bool online)
{
    if (!online && AppActivity::instance().inForeground())
        return;
    m_out.announce(account, online);
}

} // namespace velkani
