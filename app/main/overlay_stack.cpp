#include "app/main/overlay_stack.h"

#include <algorithm>

namespace velkani {

QString firstScreen(const AppStateValues& s, const ShellInputs& in)
{
    if (s.bootReady && in.showChooser)
        return QStringLiteral("ChooseAccountScreen");
    if (s.bootReady && s.onboarded) {
        if (s.welcomeBackGate)
            return QStringLiteral("WelcomeBackScreen");
        if (s.restoreOfferDue)
            return QStringLiteral("RestoreBackupScreen");
        return QStringLiteral("HomeScreen");
    }
    if (s.bootReady)
        return s.eulaAccepted && s.welcomeBackGate ? QStringLiteral("WelcomeBackScreen") : QStringLiteral("EulaScreen");
    return in.bootHintOnboarded && !in.bootHintAppLock ? QStringLiteral("HomeScreen") : QStringLiteral("Splash");
}

QList<OverlayLayer> overlayLayers(const AppStateValues& s, const ShellInputs& in)
{
    const bool callIdle = s.callPhase == CallPhase::idle;
    const bool lockShown = s.bootReady && s.onboarded && s.appLock && s.locked;
    const bool callOverLock = s.answerOverLock && !callIdle;
    const bool phoneLocked = s.phoneLocked;
    const bool showPill = s.callMinimized && s.callPhase == CallPhase::active && !phoneLocked;
    const bool account = s.bootReady && s.onboarded && !s.duressActive;
    const OverlayLayer call = showPill ? OverlayLayer{QStringLiteral("CallPill"), Placement::topBand}
                                       : OverlayLayer{QStringLiteral("CallHost"), Placement::fill};

    QList<OverlayLayer> layers;
    auto add = [&](bool when, OverlayLayer layer) {
        if (when)
            layers.append(std::move(layer));
    };
    add(!callIdle && !callOverLock, call);
    add(s.groupCallMinimized && s.groupCallPhase == GroupCallPhase::active && s.groupCallScreens < 1 && callIdle
            && !lockShown && !phoneLocked,
        {QStringLiteral("GroupCallPill"), Placement::topBand});
    add(lockShown, {QStringLiteral("LockScreen"), Placement::fill});
    add(callOverLock, call);
    add(phoneLocked && callIdle, {QStringLiteral("LockedPhoneCover"), Placement::fill});
    add(s.bootReady && s.onboarded && !s.tourSeen && !s.upgradeRequired && !phoneLocked,
        {QStringLiteral("TourOverlay"), Placement::fill});
    // A demanded upgrade covers the app; a newer build found on a platform
    // that cannot lock for it is announced along the top and the app stays usable.
    const bool updateFree = callIdle && s.groupCallPhase == GroupCallPhase::idle && !phoneLocked;
    const bool buildPending = !in.pendingBuild.isEmpty();
    if (updateFree && (s.upgradeRequired || (in.updatesEnforced && buildPending)))
        layers.append({QStringLiteral("UpdateScreen"), Placement::fill});
    else if (updateFree && buildPending)
        layers.append({QStringLiteral("UpdateScreen"), Placement::topBand});
    add(s.bootReady && !s.duressActive && s.onboarded
            && (s.pinMustChange || (s.pinSetupNeeded && !s.pinSetupDeferred && s.connected)) && s.tourSeen
            && !lockShown && !phoneLocked && callIdle,
        {QStringLiteral("PinSetupGate"), Placement::fill});
    add(account && (s.securityAlert || s.pinRequired) && !lockShown && !phoneLocked,
        {QStringLiteral("SecurityAlertCard"), Placement::topBand});
    add(account && (s.eraseAt || s.deviceBlocked), {QStringLiteral("HeldCover"), Placement::fill});
    add(account && s.resetDueAt, {QStringLiteral("PinResetWaitCover"), Placement::fill});
    add(s.lostPhase != LostPhase::none, {QStringLiteral("LostCover"), Placement::fill});
    layers.append({QStringLiteral("LaunchOverlay"), Placement::free});
    add(s.duressRecording, {QStringLiteral("DuressRecordingPill"), Placement::fill});
    return layers;
}

double overlayTextScale(double userScale) { return std::clamp(userScale, 0.85, 1.35); }

} // namespace velkani
