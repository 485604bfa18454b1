#include "app/main/boot_hint.h"

#include "app/data/account_slots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velkani {

QString BootHint::filePath(const QString& folder, const QString& slot)
{
    QString name = QStringLiteral("boot");
    if (!slot.isEmpty())
        name += u'-' + slot;
    name += QStringLiteral(".hint");
    return folder + u'/' + name;
}

QString BootHint::currentPath()
{
    return filePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), AccountSlots::current());
}

QByteArray BootHint::encode(bool onboardedFlag, bool appLockFlag)
{
    return QByteArrayLiteral("o=") + (onboardedFlag ? '1' : '0') + QByteArrayLiteral(";l=") + (appLockFlag ? '1' : '0');
}

void BootHint::set(bool onboardedFlag, bool appLockFlag)
{
    s_onboarded = onboardedFlag;
    s_appLock = appLockFlag;
}

// The file is a few bytes: reading and writing it on the main thread costs
// less than a trip to a worker, and the first frame waits for it anyway.
QCoro::Task<> BootHint::load()
{
    QFile file(currentPath());
    if (!file.exists())
        co_return;
    if (!file.open(QIODevice::ReadOnly)) {
        set(false, false);
        co_return;
    }
    const QByteArray text = file.readAll();
    set(text.contains("o=1"), text.contains("l=1"));
}

QCoro::Task<> BootHint::save(bool onboardedFlag, bool appLockFlag)
{
    set(onboardedFlag, appLockFlag);
    const QString path = currentPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return;
    file.write(encode(onboardedFlag, appLockFlag));
    file.flush();
    co_return;
}

} // namespace velkani
