/*
 * Shows the notification and sound settings as ready-made row texts and saves what the user
 * changes. `rebuild` copies the settings into the members and signals only on a difference; the
 * setters and pickers write to the app state and leave the members to the next `rebuild`. The two
 * sound pickers answer later through a callback, which is tied to the state they were opened for.
 */
#include "app/screens/settings/notifications_card.h"

#include "app/l10n/lang.h"
#include "app/models/sound_choice.h"
#include "app/screens/calls/sound_picker.h"
#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_sounds.h"
#include "app/state/calls/calls_family.h"
#include "app/state/prefs/prefs_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

NotificationsCardController::NotificationsCardController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString NotificationsCardController::ringtoneLabel(const QString& ringtone)
{
    // The second argument is the label for the phone's own ringtone, handed over for `SoundChoice`
    // to use as the fallback.
    return SoundChoice::label(ringtone, SoundChoice::phoneRingtoneLabel());
}

QString NotificationsCardController::callerTuneLabel(const std::optional<QString>& tune)
{
    // No stored tune means the standard ringback, which has its own text here; a stored one is
    // named by `SoundChoice`.
    return tune ? SoundChoice::label(*tune) : tx(u"Standard ringback"_s);
}

void NotificationsCardController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &NotificationsCardController::rebuild);
    // Stands in when there is no state, and has to outlive the reference below.
    const UserSettings defaults;
    const UserSettings& settings = state ? state->settings() : defaults;
    const QString ringtone = ringtoneLabel(settings.sounds.ringtone);
    const QString callerTune = callerTuneLabel(settings.sounds.callerTune);
    // Compares the finished labels, not the stored sound ids, so a sound whose label has changed
    // also updates its row. A field added to the card must be added both here and to the copies
    // below, or its changes go unnoticed.
    if (settings.notify.policy == m_policy && ringtone == m_ringtoneSubtitle && callerTune == m_callerTuneSubtitle
        && settings.notify.messagePreviews == m_messagePreviews && settings.notify.avatars == m_notifAvatars)
        return;
    m_policy = settings.notify.policy;
    m_ringtoneSubtitle = ringtone;
    m_callerTuneSubtitle = callerTune;
    m_messagePreviews = settings.notify.messagePreviews;
    m_notifAvatars = settings.notify.avatars;
    Q_EMIT changed();
}

void NotificationsCardController::setPolicy(const QString& policy)
{
    // The member `m_policy` is not touched, so the card keeps the old policy until `rebuild` reads
    // the new one.
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setNotifyPolicy(policy), u"notify_policy"_s);
}

void NotificationsCardController::setMessagePreviews(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setShowMessagePreviews(on), u"msg_previews"_s);
}

void NotificationsCardController::setNotifAvatars(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setShowNotifAvatars(on), u"notif_avatars"_s);
}

void NotificationsCardController::pickRingtone(QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // The picker can stay open longer than this state lives. The weak pointer drops a late choice
    // instead of writing it to a state that has taken its place.
    const QPointer<AppState> chosenFor = state;
    showSoundPicker(context, state->settings().sounds.ringtone,
        tx(u"For every call. A :Handle can have its own tune \u2014 the chat menu, Ringtone."_s), SoundKind::ringtone,
        [chosenFor](QString choice) {
            if (chosenFor)
                awaitSettingSave(chosenFor->calls().sounds().setRingtone(std::move(choice)), u"ringtone"_s);
        });
}

void NotificationsCardController::pickCallerTune(QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    const QPointer<AppState> chosenFor = state;
    // With no tune stored, the picker is opened with "default" as the current choice; the settings
    // themselves are not changed by that.
    showSoundPicker(context, state->settings().sounds.callerTune.value_or(u"default"_s),
        tx(u"What your contacts hear while your phone rings for their call, in place of the ringing tone."_s),
        SoundKind::callerTune, [chosenFor](QString choice) {
            // The choice is passed on as picked, and only if the state from the time of opening
            // still exists.
            if (chosenFor)
                awaitSettingSave(chosenFor->calls().sounds().setMyCallerTune(std::move(choice)), u"caller_tune"_s);
        });
}

} // namespace velkani
