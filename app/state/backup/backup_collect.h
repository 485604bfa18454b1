#pragma once

// Collects the account's whole backup document once per run or export: the
// inbox's contacts, every chat's whole history, the per-chat settings beside
// the database, the own profile, and the list of media files (with their
// paths, parallel to "media") the archive appends. Only lengths of files
// are read here. Main thread only.

#include "app/state/backup/backup_hooks.h"
#include "app/state/common/life_token.h"

#include <QStringList>

#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace velkani {

// Chat id and its whole message list, in inbox order.
using ChatHistory = std::vector<std::pair<QString, QList<Message>>>;

struct CollectedBackup {
    Json data;
    // The file behind each "media" entry, in the same order.
    QStringList sources;
};

class BackupCollect {
public:
    BackupCollect(const BackupHooks& hooks, const LifeToken& life) : m_hooks(hooks), m_life(life) { }

    // Every chat's messages in time order: the loaded ones for a chat whose
    // history is complete, else the database's (the loaded ones when that
    // read fails).
    QCoro::Task<ChatHistory> _fullHistory();
    // The members "v" to "starred" over `history`.
    Json _backupData(const ChatHistory& history) const;
    // With `media` off, "media" is empty and no file is read. Throws when a
    // file's existence or length cannot be read.
    QCoro::Task<CollectedBackup> _collectBackup(bool media);

private:
    const BackupHooks& m_hooks;
    const LifeToken& m_life;
};

} // namespace velkani
