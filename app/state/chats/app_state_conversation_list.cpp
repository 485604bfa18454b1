/*
 * Starts the loading of a chat's older messages on demand and gives the key by which messages are
 * ordered, which follows the display setting.
 */
#include "app/models/message_clock.h"
#include "app/state/app_state.h"
#include "app/state/chats/older_pages.h"

namespace velkani {

QCoro::Task<int> AppState::loadOlderMessages(QString contactId)
{
    // The callback lets the loader notify this state's listeners.
    if (!m_olderPages)
        m_olderPages = std::make_unique<OlderPages>(*this, [this] { notifyListeners(); });
    return m_olderPages->loadOlder(std::move(contactId));
}

qint64 AppState::orderTime(const Message& message) const
{
    return MessageClock::keyOf(message, m_settings.display.messageOrder);
}

} // namespace velkani
