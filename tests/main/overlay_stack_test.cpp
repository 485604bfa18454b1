/*
 * Checks the two pure decisions behind the window: which first screen a state calls for, and which
 * layers stand over it. Each test fills an AppStateValues and a ShellInputs by hand and compares
 * names, or a whole layer with its placement, so no window or QML engine is needed. Layers are
 * listed from bottom to top, which makes the order in the expected lists part of the result. Many
 * tests keep one state and change a single field between two checks, so the difference comes from
 * that field.
 */
#include "app/main/overlay_stack.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

QStringList names(const QList<OverlayLayer>& layers)
{
    QStringList out;
    for (const auto& l : layers)
        out.append(l.name);
    return out;
}

// The common starting point: booted and signed up, with the remaining fields at their defaults.
AppStateValues readyOnboarded()
{
    AppStateValues s;
    s.bootReady = true;
    s.onboarded = true;
    return s;
}

TEST(FirstScreen, boot_hint_chooses_home_or_splash_before_the_state_is_ready)
{
    // A default state isn't ready, so the hint alone decides here. Home needs onboarded without
    // app lock; the other three combinations give the splash.
    const AppStateValues notReady;
    const struct {
        bool o, l;
        const char* screen;
    } rows[] = { { true, false, "HomeScreen" }, { true, true, "Splash" }, { false, false, "Splash" },
        { false, true, "Splash" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        ShellInputs in;
        in.bootHintOnboarded = row.o;
        in.bootHintAppLock = row.l;
        EXPECT_EQ(firstScreen(notReady, in), QString::fromUtf8(row.screen));
    }
}

TEST(FirstScreen, ready_state_rules_apply_in_order)
{
    ShellInputs chooser;
    chooser.showChooser = true;
    // From here the flags pile up on one state without being cleared, so each new answer shows
    // that the latest rule outranks those before it.
    AppStateValues s = readyOnboarded();
    EXPECT_EQ(firstScreen(s, chooser), u"ChooseAccountScreen"_qs);
    EXPECT_EQ(firstScreen(s, {}), u"HomeScreen"_qs);
    s.restoreOfferDue = true;
    EXPECT_EQ(firstScreen(s, {}), u"RestoreBackupScreen"_qs);
    s.welcomeBackGate = true;
    EXPECT_EQ(firstScreen(s, {}), u"WelcomeBackScreen"_qs);
    // Not onboarded with the licence not accepted beats the welcome-back gate, which is still set.
    // Accepting the licence below lets the gate through again.
    s.onboarded = false;
    EXPECT_EQ(firstScreen(s, {}), u"EulaScreen"_qs);
    s.eulaAccepted = true;
    EXPECT_EQ(firstScreen(s, {}), u"WelcomeBackScreen"_qs);
}

TEST(OverlayLayers, before_ready_only_the_launch_overlay_shows)
{
    AppStateValues s;
    // These fields would call for layers of their own in a ready state; bootReady is still false
    // and holds them all back.
    s.tourSeen = false;
    s.securityAlert = true;
    s.resetDueAt = true;
    s.eraseAt = true;
    EXPECT_EQ(names(overlayLayers(s, {})), QStringList { u"LaunchOverlay"_qs });
}

TEST(OverlayLayers, ringing_call_stands_below_the_lock_unless_answering_over_it)
{
    AppStateValues s = readyOnboarded();
    s.appLock = true;
    s.locked = true;
    s.callPhase = CallPhase::incoming;
    s.answerOverLock = false;
    // The last name is on top: here the lock covers the ringing call, and below the two change
    // places.
    EXPECT_EQ(names(overlayLayers(s, {})), (QStringList { u"CallHost"_qs, u"LockScreen"_qs, u"LaunchOverlay"_qs }));
    s.answerOverLock = true;
    EXPECT_EQ(names(overlayLayers(s, {})), (QStringList { u"LockScreen"_qs, u"CallHost"_qs, u"LaunchOverlay"_qs }));
}

TEST(OverlayLayers, minimised_active_call_is_a_pill_but_a_connecting_one_is_the_host)
{
    AppStateValues s = readyOnboarded();
    s.answerOverLock = false;
    s.callMinimized = true;
    s.callPhase = CallPhase::active;
    // front() is the lowest layer. The pill takes a band at the top, while a call still connecting
    // fills the window even though it is marked minimised.
    EXPECT_EQ(overlayLayers(s, {}).front(), (OverlayLayer { u"CallPill"_qs, Placement::topBand, 1 }));
    s.callPhase = CallPhase::connecting;
    EXPECT_EQ(overlayLayers(s, {}).front(), (OverlayLayer { u"CallHost"_qs, Placement::fill, 1 }));
}

TEST(OverlayLayers, decoy_session_hides_the_account_layers)
{
    AppStateValues s = readyOnboarded();
    s.pinSetupNeeded = true;
    s.securityAlert = true;
    s.deviceBlocked = true;
    s.resetDueAt = true;
    EXPECT_EQ(names(overlayLayers(s, {})),
        (QStringList { u"PinSetupGate"_qs, u"SecurityAlertCard"_qs, u"HeldCover"_qs, u"PinResetWaitCover"_qs,
            u"LaunchOverlay"_qs }));
    // Just this field changes, and the four account layers vanish while the launch overlay stays.
    s.duressActive = true;
    EXPECT_EQ(names(overlayLayers(s, {})), QStringList { u"LaunchOverlay"_qs });
}

TEST(OverlayLayers, pin_gate_waits_for_the_tour_and_for_the_call)
{
    AppStateValues s = readyOnboarded();
    s.pinSetupNeeded = true;
    // Tests the two hindrances apart: first the unseen tour without a call, then a call with the
    // tour seen.
    s.tourSeen = false;
    EXPECT_FALSE(names(overlayLayers(s, {})).contains(u"PinSetupGate"_qs));
    s.tourSeen = true;
    s.callPhase = CallPhase::outgoing;
    EXPECT_FALSE(names(overlayLayers(s, {})).contains(u"PinSetupGate"_qs));
}

TEST(OverlayLayers, newer_build_is_announced_without_locking_unless_demanded_or_enforced)
{
    AppStateValues s = readyOnboarded();
    ShellInputs in;
    in.pendingBuild = 398;
    // A pending build alone takes just the top band and leaves the app usable; enforcing it makes
    // the same layer fill the window.
    EXPECT_EQ(overlayLayers(s, in).front(), (OverlayLayer { u"UpdateScreen"_qs, Placement::topBand, 7 }));
    in.updatesEnforced = true;
    EXPECT_EQ(overlayLayers(s, in).front(), (OverlayLayer { u"UpdateScreen"_qs, Placement::fill, 7 }));
    in = {};
    // The inputs were emptied just before, so no pending build is known and the demand alone makes
    // the layer fill the window.
    s.upgradeRequired = true;
    EXPECT_EQ(overlayLayers(s, in).front(), (OverlayLayer { u"UpdateScreen"_qs, Placement::fill, 7 }));
    // Even a demanded upgrade gives way to a running call.
    s.callPhase = CallPhase::active;
    s.answerOverLock = false;
    EXPECT_FALSE(names(overlayLayers(s, in)).contains(u"UpdateScreen"_qs));
}

TEST(OverlayLayers, group_call_pill_only_without_a_one_to_one_call_or_lock)
{
    AppStateValues s = readyOnboarded();
    s.groupCallMinimized = true;
    s.groupCallPhase = GroupCallPhase::active;
    EXPECT_EQ(overlayLayers(s, {}).front().name, u"GroupCallPill"_qs);
    // Both fields are set as for a locked app, and the pill goes although the group call is still
    // active and minimised.
    s.appLock = s.locked = true;
    EXPECT_FALSE(names(overlayLayers(s, {})).contains(u"GroupCallPill"_qs));
}

} // namespace
