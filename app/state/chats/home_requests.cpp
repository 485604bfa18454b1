#include "app/state/chats/home_requests.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The new value stays in memory when the write fails.
QCoro::Task<> saveListHidden(std::shared_ptr<SecureStore> store, bool hidden)
{
    try {
        auto saving = store->saveDesktopListHidden(hidden);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        logState(u"ui", u"list_hidden_save_fail", Json { { "e", EventLog::errorType(error) } });
    }
}

} // namespace

HomeRequests::HomeRequests(AppState& state) : m_state(state)
{
}

void HomeRequests::setDesktopListHidden(bool hidden)
{
    bool& kept = m_state.m_backed.desktopListHidden;
    if (kept == hidden)
        return;
    kept = hidden;
    auto saving = saveListHidden(m_state.m_store, hidden);
    Q_UNUSED(saving);
    m_state.notifyListeners();
}

void HomeRequests::requestGroupCallScreen(const QString& groupId)
{
    m_groupCallScreen = groupId;
    m_state.notifyListeners();
}

std::optional<QString> HomeRequests::groupCallScreenForHome() const
{
    if (!m_groupCallScreen || m_state.values().groupCallPhase != GroupCallPhase::active
        || m_state.messageNotifications().hasOpenRequest()
        || m_state.openChatId() == Group::convIdFor(*m_groupCallScreen))
        return std::nullopt;
    return m_groupCallScreen;
}

bool HomeRequests::takeGroupCallScreen(const QString& groupId)
{
    return groupCallScreenForHome() == groupId && takeGroupCallScreenInChat(groupId);
}

bool HomeRequests::takeGroupCallScreenInChat(const QString& groupId)
{
    if (!wantsGroupCallScreen(groupId))
        return false;
    m_groupCallScreen.reset();
    m_state._log(u"gcall"_s, u"answer_screen"_s, Json { { "gid", groupId } });
    return true;
}

void HomeRequests::markDiscoveryAsked()
{
    bool& asked = m_state.m_settings.discovery.asked;
    if (asked)
        return;
    asked = true;
    saveDetached(m_state.m_store->saveDiscAsked());
    m_state.notifyListeners();
}

bool HomeRequests::quietForPrompt() const
{
    const AppStateValues& v = m_state.values();
    return v.bootReady && !v.locked && v.tourSeen && !v.upgradeRequired && v.callPhase == CallPhase::idle
        && v.groupCallPhase != GroupCallPhase::active;
}

void HomeRequests::markRingBlockerAsked(const QString& gate)
{
    m_state._log(u"call"_s, u"ring_ask"_s, Json { { "gate", gate } });
    if (gate == u"oem_check") {
        saveDetached(m_state.m_store->saveRingOemCheckAsked());
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    m_state.m_settings.discovery.fsiAskedAt = now;
    saveDetached(m_state.m_store->saveFsiAskedAt(now));
}

} // namespace velkani
