/*
 * Runs the module's generated QML type registration once per process, however often it is called.
 */
#include "app/expressive/view/expressive_view_qml.h"

#include <QtGlobal>

void qml_register_types_Velkani_Expressive();

namespace velkani {

void registerExpressiveViewQmlTypes()
{
    static const bool registered = (qml_register_types_Velkani_Expressive(), true);
    Q_UNUSED(registered);
}

} // namespace velkani
