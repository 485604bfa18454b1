/*
 * Turns a snapshot of the state into names of components, keeping nothing between calls.
 * firstScreen() returns at the first matching condition, so the order of its checks is the
 * priority. overlayLayers() tests its rows independently, and several can show at once; the order
 * of the add() calls is the stacking order.
 */
#include "app/main/overlay_stack.h"

#include <utility>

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
    // Not onboarded: the welcome-back gate counts only once the EULA is accepted.
    if (s.bootReady)
        return s.eulaAccepted && s.welcomeBackGate ? QStringLiteral("WelcomeBackScreen") : QStringLiteral("EulaScreen");
    // Only the hint is known here. Onboarded with the app lock on gives Splash, so home does not
    // appear ahead of the lock.
    return in.bootHintOnboarded && !in.bootHintAppLock ? QStringLiteral("HomeScreen") : QStringLiteral("Splash");
}

QList<OverlayLayer> overlayLayers(const AppStateValues& s, const ShellInputs& in)
{
    const bool callIdle = s.callPhase == CallPhase::idle;
    const bool lockShown = s.bootReady && s.onboarded && s.appLock && s.locked;
    // Moves the call from row 1, below the lock screen, to row 4 above it. The two rows exclude
    // each other, so the call is never listed twice.
    const bool callOverLock = s.answerOverLock && !callIdle;
    const bool phoneLocked = s.phoneLocked;
    // A minimised call that is not yet active, or any call on a locked phone, keeps the full
    // CallHost.
    const bool showPill = s.callMinimized && s.callPhase == CallPhase::active && !phoneLocked;
    const bool account = s.bootReady && s.onboarded && !s.duressActive;
    const OverlayLayer call = showPill ? OverlayLayer { QStringLiteral("CallPill"), Placement::topBand, 0 }
                                       : OverlayLayer { QStringLiteral("CallHost"), Placement::fill, 0 };

    QList<OverlayLayer> layers;
    // The row given here replaces the placeholder 0 in each layer.
    auto add = [&](int row, bool when, OverlayLayer layer) {
        if (!when)
            return;
        layer.row = row;
        layers.append(std::move(layer));
    };
    add(1, !callIdle && !callOverLock, call);
    add(2,
        s.groupCallMinimized && s.groupCallPhase == GroupCallPhase::active && s.groupCallScreens < 1 && callIdle
            && !lockShown && !phoneLocked,
        { QStringLiteral("GroupCallPill"), Placement::topBand, 0 });
    add(3, lockShown, { QStringLiteral("LockScreen"), Placement::fill, 0 });
    add(4, callOverLock, call);
    add(5, phoneLocked && callIdle, { QStringLiteral("LockedPhoneCover"), Placement::fill, 0 });
    add(6, s.bootReady && s.onboarded && !s.tourSeen && !s.upgradeRequired && !phoneLocked,
        { QStringLiteral("TourOverlay"), Placement::fill, 0 });
    // A demanded upgrade covers the app; a newer build found on a platform
    // that cannot lock for it is announced along the top and the app stays usable.
    const bool updateFree = callIdle && s.groupCallPhase == GroupCallPhase::idle && !phoneLocked;
    const bool buildPending = in.pendingBuild.has_value();
    const bool updateCovers = s.upgradeRequired || (in.updatesEnforced && buildPending);
    // With pendingBuild set and upgradeRequired false, updatesEnforced decides: true gives fill,
    // false gives topBand. Either form waits until calls are idle and the phone is unlocked.
    add(7, updateFree && (updateCovers || buildPending),
        { QStringLiteral("UpdateScreen"), updateCovers ? Placement::fill : Placement::topBand, 0 });
    // A forced PIN change ignores deferral and connection; a first setup needs a connection and no
    // deferral.
    add(8,
        s.bootReady && !s.duressActive && s.onboarded
            && (s.pinMustChange || (s.pinSetupNeeded && !s.pinSetupDeferred && s.connected)) && s.tourSeen && !lockShown
            && !phoneLocked && callIdle,
        { QStringLiteral("PinSetupGate"), Placement::fill, 0 });
    add(9, account && (s.securityAlert || s.pinRequired) && !lockShown && !phoneLocked,
        { QStringLiteral("SecurityAlertCard"), Placement::topBand, 0 });
    add(10, account && (s.eraseAt || s.deviceBlocked), { QStringLiteral("HeldCover"), Placement::fill, 0 });
    add(11, account && s.resetDueAt, { QStringLiteral("PinResetWaitCover"), Placement::fill, 0 });
    // Unlike rows 9 to 11, this one ignores `account`, so it also shows under duress or before
    // boot is ready.
    add(12, s.lostPhase != LostPhase::none, { QStringLiteral("LostCover"), Placement::fill, 0 });
    add(13, true, { QStringLiteral("LaunchOverlay"), Placement::free, 0 });
    add(14, s.duressRecording, { QStringLiteral("DuressRecordingPill"), Placement::fill, 0 });
    return layers;
}

} // namespace velkani
