/*
 * Turns two typed fields into one number of seconds kept in the app state, where 0 means no custom
 * time. The controller holds just the texts and a flag for a custom choice not yet saved; the
 * saved value is read afresh through stored(). Typing stores nothing: set() and chooseClosed()
 * hand a value to store(), which saves it asynchronously.
 */
#include "app/screens/settings/view_once_timer.h"

#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

namespace velkani {

ViewOnceRevealController::ViewOnceRevealController(QObject* parent) : QObject(parent)
{
    // A stored 90 fills the fields with "1" and "30"; for 0 both stay empty instead of showing
    // zeros.
    const qint64 s = stored();
    if (s > 0) {
        m_minutes = QString::number(s / 60);
        m_seconds = QString::number(s % 60);
    }
    // The choice and "Set" follow the stored time; the fields stay as typed.
    if (AppState* state = AppScope::instance().state())
        connect(state, &AppState::changed, this, &ViewOnceRevealController::changed);
}

qint64 ViewOnceRevealController::stored() const
{
    const AppState* state = AppScope::instance().state();
    return state ? state->settings().privacy.viewOnceRevealSec : 0;
}

void ViewOnceRevealController::setMinutes(const QString& text)
{
    if (text == m_minutes)
        return;
    m_minutes = text;
    Q_EMIT changed();
}

void ViewOnceRevealController::setSeconds(const QString& text)
{
    if (text == m_seconds)
        return;
    m_seconds = text;
    Q_EMIT changed();
}

QString ViewOnceRevealController::choice() const
{
    return stored() >= 1 || m_customMode ? QStringLiteral("custom") : QStringLiteral("closed");
}

std::optional<qint64> ViewOnceRevealController::typedSeconds(const QString& minutes, const QString& seconds)
{
    bool minutesRead = false;
    bool secondsRead = false;
    const qint64 m = minutes.trimmed().toLongLong(&minutesRead);
    const qint64 s = seconds.trimmed().toLongLong(&secondsRead);
    if (!minutesRead && !secondsRead)
        return std::nullopt;
    const qint64 total = (minutesRead ? m : 0) * 60 + (secondsRead ? s : 0);
    // Minutes have no cap of their own: "60" alone gives 3600, the limit, while "60" and "1" make
    // 3601 and give none.
    if (total <= 0 || (secondsRead && s > 59) || total > kLongestSec)
        return std::nullopt;
    return total;
}

bool ViewOnceRevealController::setShown() const
{
    // The same two tests as in set(), so the button shows just when pressing it would store
    // something.
    const std::optional<qint64> typed = typedSeconds(m_minutes, m_seconds);
    return typed && *typed != stored();
}

void ViewOnceRevealController::set()
{
    const std::optional<qint64> typed = typedSeconds(m_minutes, m_seconds);
    if (!typed || *typed == stored())
        return;
    m_customMode = false;
    store(*typed);
}

void ViewOnceRevealController::chooseClosed()
{
    m_customMode = false;
    m_minutes.clear();
    m_seconds.clear();
    if (stored() != 0)
        store(0);
    Q_EMIT changed();
}

void ViewOnceRevealController::chooseCustom()
{
    m_customMode = true;
    Q_EMIT changed();
}

// Static, with its number passed by value: the coroutine uses nothing of the controller, which may
// be gone before the save ends. The callers drop the task, so failures are caught and logged here.
QCoro::Task<> ViewOnceRevealController::store(qint64 seconds)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto saving = state->messages().setViewOnceRevealSec(seconds);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"view_once_reveal", error);
    }
}

} // namespace velkani
