/*
 * Resolves a settings page's name through the home screen's table of built pages.
 */
#include "app/screens/settings/settings_pages.h"

#include "app/screens/home/home_controller.h"

namespace velkani {

QUrl SettingsPages::source(const QString& name) const
{
    return HomeController::builtPageSource(name);
}

} // namespace velkani
