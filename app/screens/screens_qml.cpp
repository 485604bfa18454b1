#include "app/screens/screens_qml.h"

void qml_register_types_Velkani_Screens();

namespace velkani {

void registerScreensQmlTypes()
{
    qml_register_types_Velkani_Screens();
}

} // namespace velkani
