#include "host/single_instance.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

namespace velkani::host {

namespace {

// False only when a live instance holds the lock; a lock that cannot be
// made at all (no runtime folder, a write error) lets this process run
// without one. A lock left by a process that is gone is taken over.
bool takeInstanceLock(std::optional<QLockFile>& lock)
{
    lock.reset();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return true;
    lock.emplace(QDir(folder).filePath(QStringLiteral(VELKANI_INSTANCE_NAME ".lock")));
    lock->setStaleLockTime(0); // stale only once its process is gone
    if (lock->tryLock(0))
        return true;
    const bool heldByAnother = lock->error() == QLockFile::LockFailedError;
    lock.reset();
    return !heldByAnother;
}

bool handOver(VelkaniSendAppLinkFn sendAppLink, const std::vector<QByteArray>& args)
{
    std::vector<const char*> pointers;
    for (const QByteArray& arg : args)
        pointers.push_back(arg.constData());
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        if (sendAppLink(int(pointers.size()), pointers.data()))
            return true;
        QThread::msleep(kHandOverPauseMs);
    }
    return false;
}

} // namespace

InstanceRole becomeInstance(
    std::optional<QLockFile>& lock, VelkaniSendAppLinkFn sendAppLink, const std::vector<QByteArray>& args)
{
    if (takeInstanceLock(lock))
        return InstanceRole::primary;
    if (handOver(sendAppLink, args))
        return InstanceRole::handedOver;
    return takeInstanceLock(lock) ? InstanceRole::primary : InstanceRole::stuck;
}

std::vector<QByteArray> launchArgumentsUtf8(int argc, const char* const* argv)
{
    std::vector<QByteArray> args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(raw);
        args.push_back(decoder.hasError() ? QByteArray() : text.toUtf8());
    }
    return args;
}

} // namespace velkani::host
