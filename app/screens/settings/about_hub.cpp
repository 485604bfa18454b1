/*
 * Keeps a snapshot of two values, the testing tools switch and the ready build, and signals QML
 * only when one of them differs. rebuild() is the single place that refreshes the snapshot, run
 * once at construction and again on each change of the update service. The update host is read
 * once, so the reviews subtitle can be a constant property.
 */
#include "app/screens/settings/about_hub.h"

#include "app/diag/build_identity.h"
#include "app/l10n/lang.h"
#include "app/net/update/update_service.h"
#include "app/screens/about/update_flow.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/prefs_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

AboutHubController::AboutHubController(QObject* parent) : QObject(parent), m_host(UpdateFlow::originHost())
{
    connect(&UpdateService::instance(), &UpdateService::changed, this, &AboutHubController::rebuild);
    rebuild();
}

void AboutHubController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &AboutHubController::rebuild);
    const bool tools = state && state->chats().testingTools();
    const std::optional<int> ready = UpdateService::instance().pendingBuild();
    // The first run emits nothing when the tools are off and no build is ready, as that matches
    // the members' defaults.
    if (tools == m_testingTools && ready == m_readyBuild)
        return;
    m_testingTools = tools;
    m_readyBuild = ready;
    Q_EMIT changed();
}

QString AboutHubController::updateSubtitleFor(std::optional<int> readyBuild, const QString& host)
{
    const QString running = QString::number(kVelkaniBuildNumber);
    if (!readyBuild)
        return tx(u"You are on build "_s) + running + tx(u" \u00b7 updates from "_s) + host;
    return tx(u"Build "_s) + QString::number(*readyBuild) + tx(u" is ready \u00b7 you are on build "_s) + running
        + tx(u" \u00b7 updates from "_s) + host;
}

QString AboutHubController::reviewsSubtitle() const
{
    return tx(u"Published on "_s) + m_host + tx(u", with no account or :Handle"_s);
}

void AboutHubController::setTestingTools(bool on)
{
    // Only the preference is written; m_testingTools follows when rebuild() next reads the state.
    if (AppState* state = AppScope::instance().state())
        state->prefs().setTestingTools(on);
}

} // namespace velkani
