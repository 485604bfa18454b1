/*
 * Reserves a file name by creating the file itself, readable and writable by the owner only, and
 * retries under another name when one is taken. The file is closed again on return, so callers
 * reopen it by path.
 */
#include "host/private_temp.h"

#include <QDateTime>
#include <QFile>

#include <atomic>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

// Names a crowded folder may already hold before creation gives up.
constexpr int kNameAttempts = 100;

std::atomic<quint64> g_nameCounter { 0 };

} // namespace

std::optional<QString> createPrivateTempFile(const QString& prefix, const QString& ending)
{
    const std::optional<QString> dir = privateTempFolder();
    if (!dir)
        return std::nullopt;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The counter advances on every attempt, so names differ even within one millisecond or
        // between threads.
        const QString name = prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_'
            + QString::number(g_nameCounter.fetch_add(1)) + ending;
        QFile file(*dir + u'/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file.fileName();
        // Only a taken name is worth another try; other failures, such as an unwritable folder,
        // would repeat.
        if (file.exists())
            continue;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace velkani::host
