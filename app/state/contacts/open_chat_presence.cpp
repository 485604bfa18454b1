#include "app/state/contacts/open_chat_presence.h"

#include "app/diag/event_log.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/app_activity.h"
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
    RelayChannel* channel = m_state.channel();
    if (!channel || m_state.isBlocked(account))
        return;
    channel->queryPresence(account);
    QList<Conversation>* conversations = m_state.loadedConversations();
    if (!conversations)
        return;
    if (std::optional<Conversation> peer = OwnDevices::findConnected(*conversations, account)) {
        auto asking = askQuietly(m_state._sendControl(
            std::move(*peer), Json { { "op", "presq" } }, ControlSendOptions { .ephemeral = true }));
        Q_UNUSED(asking);
    }
}

void OpenChatPresence::announce(const QString& account, bool online)
{
    if (!online && AppActivity::instance().inForeground())
        return;
    m_state.presenceOut().announce(account, online);
}

} // namespace velkani
