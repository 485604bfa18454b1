/*
 * Forwards QML type registration to a function declared at global scope.
 */
#include "app/widgets/widgets_qml.h"

void qml_register_types_Velkani_Widgets();

namespace velkani {

void registerWidgetsQmlTypes()
{
    qml_register_types_Velkani_Widgets();
}

} // namespace velkani
