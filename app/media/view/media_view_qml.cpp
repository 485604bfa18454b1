#include "app/media/view/media_view_qml.h"

#include <QtGlobal>

void qml_register_types_Velkani_Media();

namespace velkani {

void registerMediaViewQmlTypes()
{
    // Once per process: the screens register it as their dependency too.
    static const bool registered = (qml_register_types_Velkani_Media(), true);
    Q_UNUSED(registered);
}

} // namespace velkani
