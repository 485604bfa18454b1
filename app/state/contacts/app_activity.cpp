/*
 * Answers with the override if one is set and otherwise with Qt's application state, and emits
 * changed() when that answer moves.
 */
#include "app/state/contacts/app_activity.h"

#include <QGuiApplication>

namespace velkani {

AppActivity& AppActivity::instance()
{
    static AppActivity* activity = new AppActivity();
    return *activity;
}

AppActivity::AppActivity()
{
    // The signal is connected only if a QGuiApplication exists by now, so the first call of
    // instance() must come after it is created.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] {
            if (!m_override)
                Q_EMIT changed();
        });
    }
}

Qt::ApplicationState AppActivity::state() const
{
    if (m_override)
        return *m_override;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::applicationState()
                                                                        : Qt::ApplicationHidden;
}

void AppActivity::setOverride(std::optional<Qt::ApplicationState> state)
{
    const Qt::ApplicationState before = this->state();
    m_override = state;
    // Compares effective states: clearing an Active override while the platform also reports
    // Active emits nothing.
    if (this->state() != before)
        Q_EMIT changed();
}

} // namespace velkani
