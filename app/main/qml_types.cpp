#include "app/main/qml_types.h"

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/screens_qml.h"
#include "app/theme/theme_qml.h"

namespace velkani {

void registerAppQmlTypes()
{
    static const bool registered = [] {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
        registerScreensQmlTypes();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace velkani
