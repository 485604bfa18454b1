#include "app/backup/backup_lock.h"

#include "app/util/clock.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velkani {

namespace {

enum class Found { taken, held, stale, gone };

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fsync(fd) == 0;
}

// Looks at a lock file that exists. A stale one is moved aside under a name
// of its own first, so that of two runs that both found it stale only the one
// whose rename took the file breaks it.
Found examine(const QByteArray& path)
{
    Fd existing(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (existing.get() < 0)
        return errno == ENOENT ? Found::gone : Found::held;
    if (::flock(existing.get(), LOCK_EX | LOCK_NB) != 0)
        return Found::held;
    struct stat opened { };
    struct stat named { };
    if (::fstat(existing.get(), &opened) != 0)
        return Found::held;
    // Another run broke the file this one opened and may own the new one.
    if (::stat(path.constData(), &named) != 0)
        return errno == ENOENT ? Found::gone : Found::held;
    if (!sameFile(opened, named))
        return Found::gone;
    const qint64 modifiedMs = qint64(opened.st_mtim.tv_sec) * 1000 + opened.st_mtim.tv_nsec / 1000000;
    const qint64 ageMs = Clock::instance().nowMs() - modifiedMs;
    const bool stale = ageMs >= qint64(std::chrono::milliseconds(BackupLock::kStaleAge).count())
        || ageMs <= -qint64(std::chrono::milliseconds(BackupLock::kFutureSkew).count());
    if (!stale)
        return Found::held;
    const QByteArray aside = path + ".stale-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    if (::rename(path.constData(), aside.constData()) != 0)
        return errno == ENOENT ? Found::gone : Found::held;
    // Holding the advisory lock of the file that was checked and still had
    // the name, this run is the only one that can have moved it.
    ::unlink(aside.constData());
    return Found::stale;
}

} // namespace

std::optional<BackupLock> BackupLock::take(const std::optional<QString>& dataRoot)
{
    if (!dataRoot || dataRoot->isEmpty())
        return std::nullopt;
    const QString path = *dataRoot + u'/' + kFileName.toString();
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd created(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (created.get() >= 0) {
            // Another run may be looking at the new file this instant; it
            // finds it fresh and lets go at once.
            if (::flock(created.get(), LOCK_EX) != 0) {
                ::unlink(native.constData());
                fail("backup lock hold");
            }
            const QByteArray taken = QByteArray::number(Clock::instance().nowMs());
            if (!writeAll(created.get(), taken)) {
                ::unlink(native.constData());
                fail("backup lock write");
            }
            return BackupLock(path, created.release(), taken);
        }
        if (errno != EEXIST)
            fail("backup lock create");
        const Found found = examine(native);
        if (found == Found::held)
            return std::nullopt;
    }
    return std::nullopt;
}

BackupLock::BackupLock(BackupLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_taken(std::move(other.m_taken))
{
}

BackupLock& BackupLock::operator=(BackupLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_taken = std::move(other.m_taken);
    }
    return *this;
}

void BackupLock::release() noexcept
{
    if (m_fd < 0)
        return;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat held { };
    struct stat named { };
    if (::fstat(m_fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && sameFile(held, named)) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly) && file.read(64) == m_taken)
            ::unlink(native.constData());
    }
    ::close(m_fd);
    m_fd = -1;
}

} // namespace velkani
