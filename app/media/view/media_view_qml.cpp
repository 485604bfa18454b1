#include "app/media/view/media_view_qml.h"

void qml_register_types_Velkani_Media();

namespace velkani {

void registerMediaViewQmlTypes()
{
    qml_register_types_Velkani_Media();
}

} // namespace velkani
