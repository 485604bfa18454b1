/*
 * Works out the theme the editors show: the state's theme id and decoded skins give a light and a
 * dark theme, and the look now showing picks one.
 */
#include "app/screens/themes/theme_choice_view.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"

namespace velkani {

ThemeData themeInEffect(const AppState& state, bool dark)
{
    const AppStateValues& values = state.values();
    const auto [light, night] = VelkaniTheme::forChoice(
        values.themeId, SurfaceSkin::decode(values.surfaceSkin), ChatSkin::decode(values.chatSkin));
    return dark ? night : light;
}

// refresh() is pure virtual here, so it is not called; subclasses call it from their own
// constructors.
ThemeChoiceView::ThemeChoiceView(QObject* parent) : QObject(parent)
{
    // The look (light or dark) is the shell's to resolve: follow the theme.
    connect(ThemeQml::instance(), &ThemeQml::choiceChanged, this, &ThemeChoiceView::follow);
}

AppState* ThemeChoiceView::state()
{
    return AppScope::maybeOf(this, &ThemeChoiceView::follow);
}

ThemeData ThemeChoiceView::shown()
{
    const AppState* current = state();
    return current ? themeInEffect(*current, dark()) : ThemeQml::instance()->current();
}

bool ThemeChoiceView::dark() const
{
    return ThemeQml::instance()->dark();
}

} // namespace velkani
