/*
 * Shows three call privacy switches and passes each tap to the state's call settings. Values flow
 * one way: a setter saves through the state and leaves the members alone, and rebuild later copies
 * the stored values back and signals a difference. Without a state the switches show the default
 * settings and taps do nothing.
 */
#include "app/screens/settings/call_privacy_card.h"

#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/calls/call_sounds.h"
#include "app/state/calls/calls_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

CallPrivacyCardController::CallPrivacyCardController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void CallPrivacyCardController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &CallPrivacyCardController::rebuild);
    // Declared ahead of the reference below because that may bind to it, so it has to live as
    // long.
    const CallSettings defaults;
    const CallSettings& calls = state ? state->settings().calls : defaults;
    // The members start as false, so the first rebuild signals only if one of the three settings
    // is on.
    if (calls.hideMyId == m_hideMyIdentity && calls.hidePeerId == m_hidePeerIdentity
        && calls.blockRecording == m_blockRecording)
        return;
    m_hideMyIdentity = calls.hideMyId;
    m_hidePeerIdentity = calls.hidePeerId;
    m_blockRecording = calls.blockRecording;
    Q_EMIT changed();
}

void CallPrivacyCardController::setHideMyIdentity(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->calls().sounds().setCallHideMyIdentity(on), u"call_hide_my_id"_s);
}

void CallPrivacyCardController::setHidePeerIdentity(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->calls().sounds().setCallHidePeerIdentity(on), u"call_hide_peer_id"_s);
}

void CallPrivacyCardController::setBlockRecording(bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->calls().recordings().setBlockCallRecording(on), u"block_call_rec"_s);
}

} // namespace velkani
