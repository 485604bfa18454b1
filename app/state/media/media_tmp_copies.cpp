/*
 * Checks whether a message's local media may be opened as a plain copy, then has the file store
 * write it. make() looks at the path and, for exports alone, at the saving permission, and names
 * the copy through nameOf(). Its caller later passes the returned path to dispose().
 */
#include "app/state/media/media_tmp_copies.h"

#include "app/data/velkani_storage.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_hooks.h"
#include "app/state/media/media_permissions.h"

using namespace Qt::StringLiterals;

namespace velkani {

MediaTmpCopies::MediaTmpCopies(const MediaHooks& hooks, const MediaPermissions& permissions)
    : m_hooks(hooks), m_permissions(permissions)
{
}

QString MediaTmpCopies::nameOf(const Message& message)
{
    if (message.mediaName() && !message.mediaName()->isEmpty())
        return *message.mediaName();
    // "media/a.jpg.enc" gives "a.jpg"; without a path the name is empty.
    QString name = message.mediaPath().value_or(QString()).section(u'/', -1);
    if (name.endsWith(u".enc"_s))
        name.chop(4);
    return name;
}

QCoro::Task<std::optional<QString>> MediaTmpCopies::make(Message message, bool exportCopy)
{
    // Refers into the by-value message, which the coroutine keeps alive.
    const std::optional<QString>& path = message.mediaPath();
    if (!path || path->isEmpty())
        co_return std::nullopt;
    if (exportCopy && !m_permissions.isSavable(message)) {
        logState(u"trust"_s, u"save_blocked"_s, Json { { "wire", message.wireId().value_or(QString()) } });
        co_return std::nullopt;
    }
    auto copying = VelkaniStorage::instance().tmpPlainCopy(
        m_hooks.sources.paths().resolve(*path), message.mediaKey(), nameOf(message));
    co_return co_await std::move(copying);
}

void MediaTmpCopies::dispose(const QString& path)
{
    VelkaniStorage::instance().disposeTmp(path);
}

} // namespace velkani
