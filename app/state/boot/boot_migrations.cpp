/*
 * Carries out two start-up repairs. One rewrites media paths in the conversations already in
 * memory, without writing to the database; the other hands the old no-save list to the message
 * store and keeps any standard exception from its caller.
 */
#include "app/state/boot/boot_migrations.h"

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_paths.h"

#include <algorithm>
#include <exception>

namespace velkani {

void BootMigrations::repairMediaPaths(QList<Conversation>& conversations, const MediaPaths& paths)
{
    // One known folder is enough to go on; only when both are missing is there nothing to map to.
    if (!paths.storageRoot && !paths.legacyMediaDir)
        return;
    for (Conversation& c : conversations) {
        for (Message& m : c.messages()) {
            if (m.mediaPath() && !m.mediaPath()->isEmpty())
                m.setMediaPath(paths.resolve(*m.mediaPath()));
        }
    }
}

QCoro::Task<> BootMigrations::migrateLegacyNoSave(MessageStore& messages, QSet<QString> wireIds)
{
    QStringList ids = wireIds.values();
    // A QSet has no fixed order, so sorting hands the ids over in the same order on each start.
    std::sort(ids.begin(), ids.end());
    try {
        auto migrating = messages.migrateNoSaveWires(std::move(ids));
        const qint64 rows = co_await std::move(migrating);
        // A start that changes no rows leaves no log entry.
        if (rows > 0)
            logState(u"trust", u"nosave_migrated", Json { { "rows", rows } });
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"nosave_migrate_fail", error);
    }
}

} // namespace velkani
