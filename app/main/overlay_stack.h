#pragma once

// What the app widget shows for a given application state: the first screen
// under the navigator and the app-wide layers over every screen, bottom to
// top. Pure functions of their inputs, re-evaluated on every change.

#include "app/state/app_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

// Inputs from outside the application state.
struct ShellInputs {
    bool showChooser = false; // signed out with remembered accounts
    bool bootHintOnboarded = false;
    bool bootHintAppLock = false;
    std::optional<int> pendingBuild; // a newer build found by the update check
    bool updatesEnforced = false; // whether a newer build locks the app
};

enum class Placement { fill, topBand, free };

// The rows of the stack, bottom to top; a row shows at most one layer.
constexpr int kOverlayRows = 14;

struct OverlayLayer {
    QString name; // the component shown, e.g. "LockScreen"
    Placement placement;
    int row; // 1 to kOverlayRows
    bool operator==(const OverlayLayer&) const = default;
};

// "ChooseAccountScreen", "WelcomeBackScreen", "RestoreBackupScreen",
// "HomeScreen", "EulaScreen", or "Splash" before the state is ready and the
// boot hint does not allow the home screen.
QString firstScreen(const AppStateValues& state, const ShellInputs& inputs);

// The layers whose conditions hold, bottom to top.
QList<OverlayLayer> overlayLayers(const AppStateValues& state, const ShellInputs& inputs);

} // namespace velkani
