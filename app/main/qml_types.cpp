/*
 * Registers the app's QML types with the QML type system on the first call; later calls do
 * nothing.
 */
#include "app/main/qml_types.h"

#include "app/expressive/view/expressive_view_qml.h"
#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/media/view/media_view_qml.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/theme/theme_qml.h"

#include <QQmlEngine>

namespace velkani {

void registerAppQmlTypes()
{
    static const bool registered = [] {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
        registerScreensQmlTypes();
        registerMediaViewQmlTypes();
        registerExpressiveViewQmlTypes();
        // One process-wide scope for every engine (a restart makes a new one),
        // owned by C++.
        qmlRegisterSingletonType<AppScope>("Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
            // An engine takes ownership of a singleton object returned to it and would delete it
            // on its own destruction; CppOwnership prevents that for this shared instance.
            QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
            return &AppScope::instance();
        });
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace velkani
