#pragma once

// The base of the theme editor's controllers: they read the user's choices
// from the state in scope and the colours in effect from the theme that
// choice gives in the look now showing (light or dark), and refresh on
// every change of either.

#include "app/theme/velkani_theme.h"

#include <QObject>

namespace velkani {

class AppState;

// The state's theme and skins as the app draws them, light or dark.
ThemeData themeInEffect(const AppState& state, bool dark);

class ThemeChoiceView : public QObject {
    Q_OBJECT
public:
    explicit ThemeChoiceView(QObject* parent = nullptr);

protected:
    // The state in scope, or null while there is none.
    AppState* state();
    // The theme of the state's choice in the look showing; the theme shown
    // when no state is in scope.
    ThemeData shown();
    bool dark() const;
    // Reads everything again; called on each change of the choice.
    virtual void refresh() = 0;

private:
    void follow() { refresh(); }
};

} // namespace velkani
