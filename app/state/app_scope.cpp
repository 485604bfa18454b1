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

QObject* AppScope::stateObject() const
{
    return m_state.data();
}

void AppScope::setState(AppState* state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void AppScope::release(AppState* state)
{
    if (m_state == state)
        setState(nullptr);
}

} // namespace velkani
