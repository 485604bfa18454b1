/*
 * Holds the home shell's requests and marks, and decides when they may be acted on. A group call
 * screen request stays pending until the home shell or the group's own chat takes it, or a newer
 * one replaces it. Settings marks change memory first and are then saved without waiting, so
 * callers return at once.
 */
#include "app/state/chats/home_requests.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/models/group.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/common/store_backed_state.h"
#include "app/state/prefs/settings_values.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The new value stays in memory when the write fails.
QCoro::Task<> saveListHidden(std::shared_ptr<SecureStore> store, bool hidden)
{
    // Nobody awaits this task, so a failed write has to be caught and logged here. It works only
    // on its own copies and does not need the HomeRequests object.
    try {
        auto saving = store->saveDesktopListHidden(hidden);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        logState(u"ui", u"list_hidden_save_fail", Json { { "e", EventLog::errorType(error) } });
    }
}

} // namespace

HomeRequests::HomeRequests(const ChatHomeSources& home, const ChatShellSources& shell) : m_home(home), m_shell(shell)
{
}

bool HomeRequests::desktopListHidden() const
{
    return m_home.backed().desktopListHidden;
}

void HomeRequests::setDesktopListHidden(bool hidden)
{
    bool& kept = m_home.backed().desktopListHidden;
    if (kept == hidden)
        return;
    kept = hidden;
    auto saving = saveListHidden(m_home.store, hidden);
    // Dropping the task does not cancel it: a QCoro coroutine runs on after its task object is
    // destroyed.
    Q_UNUSED(saving);
    m_home.notify();
}

void HomeRequests::requestGroupCallScreen(const QString& groupId)
{
    m_groupCallScreen = groupId;
    m_home.notify();
}

std::optional<QString> HomeRequests::groupCallScreenForHome() const
{
    // The request is only held back, not cleared, so it can be offered later once these conditions
    // allow it. If the group's chat is already open, that screen takes the request through
    // takeGroupCallScreenInChat().
    if (!m_groupCallScreen || m_shell.groupCallPhase() != GroupCallPhase::active || m_shell.conversationWaiting()
        || m_shell.openChatId() == Group::convIdFor(*m_groupCallScreen))
        return std::nullopt;
    return m_groupCallScreen;
}

bool HomeRequests::takeGroupCallScreen(const QString& groupId)
{
    // The home conditions are checked first, and only then is the request cleared. With nothing to
    // show, the empty optional equals no id, so the result is false.
    return groupCallScreenForHome() == groupId && takeGroupCallScreenInChat(groupId);
}

bool HomeRequests::takeGroupCallScreenInChat(const QString& groupId)
{
    // Checking and clearing in one call lets only one caller succeed per request; a second one
    // gets false.
    if (!wantsGroupCallScreen(groupId))
        return false;
    m_groupCallScreen.reset();
    logState(u"gcall"_s, u"answer_screen"_s, Json { { "gid", groupId } });
    return true;
}

void HomeRequests::markDiscoveryAsked()
{
    bool& asked = m_home.settings().discovery.asked;
    if (asked)
        return;
    asked = true;
    saveDetached(m_home.store->saveDiscAsked());
    m_home.notify();
}

bool HomeRequests::quietForPrompt() const
{
    // A one-to-one call blocks prompts in every phase but idle, a group call only while active.
    return m_shell.bootReady() && !m_shell.locked() && m_shell.tourSeen() && !m_shell.upgradeRequired()
        && m_shell.callPhase() == CallPhase::idle && m_shell.groupCallPhase() != GroupCallPhase::active;
}

void HomeRequests::markRingBlockerAsked(const QString& gate)
{
    logState(u"call"_s, u"ring_ask"_s, Json { { "gate", gate } });
    // This gate is a plain yes or no mark and returns early, so it leaves the time kept for the
    // other gates untouched.
    if (gate == u"oem_check") {
        saveDetached(m_home.store->saveRingOemCheckAsked());
        return;
    }
    // Read once, so memory and store hold the same time.
    const qint64 now = Clock::instance().nowMs();
    m_home.settings().discovery.fsiAskedAt = now;
    saveDetached(m_home.store->saveFsiAskedAt(now));
}

} // namespace velkani
