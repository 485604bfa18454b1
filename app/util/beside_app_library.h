#pragma once

// Libraries and modules the app loads at run time ship next to the app
// library.

#include <QString>

#include <mutex>

namespace velkani {

// The file the environment variable `env` names when set, else `fileName`
// in the app library's folder when it is there, else `fileName` alone for
// the loader's own search path.
QString besideAppLibrary(const char* fileName, const char* env);

// Loads the module `fileName` (found as above) for good and answers the
// table its C entry `entry` returns; null with `error` set when the module
// or its entry is missing.
const void* moduleTable(const char* fileName, const char* env, const char* entry, QString& error);

// The table of a module, loaded the first time it is asked for, from any
// thread, and kept; null when it could not be, after `onMissing` was called
// once with the loader's error.
template <typename Table>
const Table* moduleTableOnce(const char* fileName, const char* env, const char* entry, void (*onMissing)(QString error))
{
    static std::once_flag once;
    static const Table* loaded = nullptr;
    std::call_once(once, [&] {
        QString error;
        loaded = static_cast<const Table*>(moduleTable(fileName, env, entry, error));
        if (!loaded)
            onMissing(std::move(error));
    });
    return loaded;
}

} // namespace velkani
