#pragma once

// The native post-quantum library, loaded by file name at the first call of
// one of its entry points. Each entry point is looked up by symbol name the
// first time it is used and remembered. A missing library or symbol makes
// that call fail with PqUnavailableError; nothing is loaded at start.

#include <QLibrary>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velkani {

// The library's file name, found beside the app library or on the loader's
// path; the environment variable names another file (tests, packaging).
inline constexpr char kPqLibraryFileName[] = "libvelkani_pq.so";
inline constexpr char kPqLibraryEnv[] = "VELKANI_PQ_LIBRARY";

namespace pqnative {
using KeypairFn = int32_t (*)(uint8_t*, uint8_t*, const uint8_t*);
using EncFn = int32_t (*)(uint8_t*, uint8_t*, const uint8_t*);
using EncDerandFn = int32_t (*)(uint8_t*, uint8_t*, const uint8_t*, const uint8_t*);
using DecFn = int32_t (*)(uint8_t*, const uint8_t*, const uint8_t*);
using SignFn = int32_t (*)(uint8_t*, size_t*, const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*);
using VerifyFn = int32_t (*)(const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*);
} // namespace pqnative

class NativePqLibrary {
public:
    // A library at the given path or file name (not loaded until used).
    explicit NativePqLibrary(QString path);
    ~NativePqLibrary();
    NativePqLibrary(const NativePqLibrary&) = delete;
    NativePqLibrary& operator=(const NativePqLibrary&) = delete;

    // The process's library: the environment's path when set, else the
    // file name beside the module that holds this code, else by name.
    static NativePqLibrary& instance();

    // The address of a symbol; fails with PqUnavailableError.
    void* resolve(const char* symbol);

private:
    QString m_path;
    std::unique_ptr<QLibrary> m_library;
};

// One entry point of the library, resolved at its first call.
template <typename Fn> class NativeEntry {
public:
    NativeEntry(NativePqLibrary& library, const char* symbol) : m_library(&library), m_symbol(symbol) { }

    Fn get() const
    {
        if (!m_fn)
            m_fn = reinterpret_cast<Fn>(m_library->resolve(m_symbol));
        return m_fn;
    }

private:
    NativePqLibrary* m_library;
    const char* m_symbol;
    mutable Fn m_fn = nullptr;
};

} // namespace velkani
