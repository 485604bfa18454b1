#pragma once

// A private runtime folder (XDG_RUNTIME_DIR, 0700) for one test, so the
// per-user sockets and locks it makes never meet the real user's.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace velkani::test {

class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() : m_wasSet(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~ScopedRuntimeDir()
    {
        if (m_wasSet)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

    QString path() const { return m_dir.path(); }

private:
    bool m_wasSet;
    QByteArray m_old;
    QTemporaryDir m_dir;
};

} // namespace velkani::test
