/*
 * Mirrors the privacy settings into members that QML reads, and passes switch changes on to the
 * state. The setters leave the members alone: a new value shows once rebuild has read it back from
 * the state.
 */
#include "app/screens/settings/privacy_hub.h"

#include "app/diag/event_log.h"
#include "app/screens/settings/settings_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/social/findable_numbers.h"

namespace velkani {

PrivacyHubController::PrivacyHubController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void PrivacyHubController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &PrivacyHubController::rebuild);
    // Without a state the three switches read as on, the same as the members' initial values.
    const bool presence = !state || state->settings().privacy.presShare;
    const bool lastSeen = !state || state->settings().privacy.lastSeenShare;
    const bool previews = !state || state->settings().privacy.linkPreviews;
    const QString findability
        = velkani::findabilitySubtitle(state ? state->discovery().discoveryOwnNumbers() : QStringList());
    const QString presenceText = velkani::presenceSubtitle(presence);
    const QString lastSeenText = velkani::lastSeenSubtitle(presence, lastSeen);
    // Unchanged values send no signal, so a repeated rebuild does not make QML read everything
    // again. Last seen is compared in its combined form: stored on with presence off counts, and
    // shows, as off.
    if (presence == m_sharePresence && presenceText == m_presenceSubtitle && (presence && lastSeen) == m_lastSeenShown
        && lastSeenText == m_lastSeenSubtitle && previews == m_linkPreviews && findability == m_findabilitySubtitle)
        return;
    m_sharePresence = presence;
    m_presenceSubtitle = presenceText;
    m_lastSeenShown = presence && lastSeen;
    m_lastSeenSubtitle = lastSeenText;
    m_linkPreviews = previews;
    m_findabilitySubtitle = findability;
    Q_EMIT changed();
}

void PrivacyHubController::setSharePresence(bool on)
{
    if (AppState* state = AppScope::instance().state())
        state->contacts().setSharePresence(on);
}

void PrivacyHubController::setShareLastSeen(bool on)
{
    AppState* state = AppScope::instance().state();
    // Checks the stored setting rather than m_sharePresence, which is only as fresh as the last
    // rebuild.
    if (state && state->settings().privacy.presShare)
        state->contacts().setShareLastSeen(on);
}

void PrivacyHubController::setLinkPreviews(bool on)
{
    saveLinkPreviews(on);
}

// Static, so the save holds no controller and can finish after the hub is closed.
QCoro::Task<> PrivacyHubController::saveLinkPreviews(bool on)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto saving = state->prefs().setLinkPreviews(on);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"link_previews", error);
    }
}

} // namespace velkani
