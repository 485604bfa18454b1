/*
 * Registers the Velkani.Kit QML types by calling their registration function.
 */
#include "app/kit/kit_qml.h"

void qml_register_types_Velkani_Kit();

namespace velkani {

void registerKitQmlTypes()
{
    qml_register_types_Velkani_Kit();
}

} // namespace velkani
