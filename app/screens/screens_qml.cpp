#include "app/screens/screens_qml.h"

#include "app/media/view/media_view_qml.h"

void qml_register_types_Velkani_Screens();

namespace velkani {

void registerScreensQmlTypes()
{
    // The screens' bubbles and pages draw sealed media with Velkani.Media.
    registerMediaViewQmlTypes();
    qml_register_types_Velkani_Screens();
}

} // namespace velkani
