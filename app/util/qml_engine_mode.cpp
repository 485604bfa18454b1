/*
 * Switches the QML engine to interpreting through an environment variable read by Qt.
 */
#include "app/util/qml_engine_mode.h"

#include <QtGlobal>

namespace velkani {

void preferQmlInterpreter()
{
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER"))
        qputenv("QV4_FORCE_INTERPRETER", "1");
}

} // namespace velkani
