/*
 * Holds the current state and numbers each change of it; comparing a caller's recorded number with
 * the present one shows whether it already follows this state.
 */
#include "app/state/app_scope.h"

#include "app/state/app_state.h"

namespace velkani {

AppScope& AppScope::instance()
{
    static AppScope scope;
    return scope;
}

AppState* AppScope::state() const
{
    return m_state.data();
}

ChangeNotifier* AppScope::notifier() const
{
    return m_state.data();
}

AppScope::Registration AppScope::registrationOf(const QObject* caller) const
{
    const auto found = m_callers.constFind(caller);
    if (found == m_callers.constEnd())
        return Registration::none;
    return m_state && *found == m_generation ? Registration::currentState : Registration::scopeOnly;
}

void AppScope::noteRegistered(QObject* caller)
{
    if (!m_callers.contains(caller))
        connect(caller, &QObject::destroyed, this, [this, caller] { m_callers.remove(caller); });
    // 0 never matches, since generations start at 1.
    m_callers.insert(caller, m_state ? m_generation : 0);
}

QObject* AppScope::stateObject() const
{
    return m_state.data();
}

void AppScope::setState(AppState* state)
{
    if (m_state == state)
        return;
    m_state = state;
    // Must precede the signal: rebuilds run by it ask again and have to be found not yet following
    // the new state.
    ++m_generation;
    Q_EMIT stateChanged();
}

void AppScope::release(AppState* state)
{
    if (m_state == state)
        setState(nullptr);
}

} // namespace velkani
