#pragma once

// The one backup run of an account slot at a time, across application states
// and processes: "backup.lock" in the slot's data root, created exclusively,
// holding the moment it was taken (milliseconds, decimal text), with an
// advisory lock on it for as long as the run lives. A lock left by a run that
// died (its advisory lock gone with its process) is broken once its file is
// 3 hours old or 5 minutes or more in the future; a lock whose advisory lock
// is held is never broken.

#include <QString>

#include <chrono>
#include <optional>

namespace velkani {

class BackupLock {
public:
    static constexpr QStringView kFileName = u"backup.lock";
    // Ages of the file at or past which its lock counts as left behind.
    static constexpr std::chrono::seconds kStaleAge { 10800 };
    static constexpr std::chrono::seconds kFutureSkew { 300 };

    // The lock, or none when another run holds it, without a data root, or
    // when the lock's state cannot be read. Throws std::system_error on any
    // other failure of the file system.
    static std::optional<BackupLock> take(const std::optional<QString>& dataRoot);

    BackupLock(BackupLock&& other) noexcept;
    BackupLock& operator=(BackupLock&& other) noexcept;
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;
    ~BackupLock() { release(); }

    // Deletes the file while it is still the one this lock took, then drops
    // the advisory lock. Never fails; a second call does nothing.
    void release() noexcept;

    const QString& path() const { return m_path; }

private:
    BackupLock(QString path, int fd, QByteArray taken)
        : m_path(std::move(path)), m_fd(fd), m_taken(std::move(taken)) { }

    QString m_path;
    int m_fd = -1;
    QByteArray m_taken;
};

} // namespace velkani
