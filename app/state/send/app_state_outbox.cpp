// The state's outbox facade: the flush, the redrive, the manual resend and
// delete for me, each the work of its class, built on first use.

#include "app/state/app_state.h"
#include "app/state/send/outbox.h"

namespace velkani {

Outbox& AppState::outbox()
{
    if (!m_outbox)
        m_outbox = std::make_unique<Outbox>(*this);
    return *m_outbox;
}

QCoro::Task<> AppState::_flushOutbox()
{
    return outbox().flush();
}

QCoro::Task<> AppState::_redriveUndelivered(qint64 minAgeSec, std::optional<QString> onlyPeer)
{
    return outbox().redrive(RedriveOptions { minAgeSec, std::move(onlyPeer) });
}

bool AppState::canResendUndelivered(const Message& message) const
{
    return Outbox::canResendUndelivered(message);
}

void AppState::resendUndelivered(const Conversation& conversation, const Message& message)
{
    outbox().resendUndelivered(conversation, message);
}

} // namespace velkani
