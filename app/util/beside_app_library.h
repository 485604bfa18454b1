#pragma once

// Libraries and modules the app loads at run time ship next to the app
// library.

#include <QString>

namespace velkani {

// The file the environment variable `env` names when set, else `fileName`
// in the app library's folder when it is there, else `fileName` alone for
// the loader's own search path.
QString besideAppLibrary(const char* fileName, const char* env);

// Loads the module `fileName` (found as above) for good and answers the
// table its C entry `entry` returns; null with `error` set when the module
// or its entry is missing.
const void* moduleTable(const char* fileName, const char* env, const char* entry, QString& error);

template <typename Table>
const Table* loadModuleTable(const char* fileName, const char* env, const char* entry, QString& error)
{
    return static_cast<const Table*>(moduleTable(fileName, env, entry, error));
}

} // namespace velkani
