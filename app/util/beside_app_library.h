#pragma once

// Libraries the app loads at run time ship next to the app library.

#include <QString>

namespace velkani {

// The file the environment variable `env` names when set, else `fileName`
// in the app library's folder when it is there, else `fileName` alone for
// the loader's own search path.
QString besideAppLibrary(const char* fileName, const char* env);

} // namespace velkani
