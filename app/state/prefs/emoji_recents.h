#pragma once

// The emoji picker's Recents: the emoji picked last, newest first, at most
// 28, kept in the secure store as a JSON list. Read once on first use; a
// missing or unreadable list is an empty one. Main thread only.

#include <QString>
#include <QStringList>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

class EmojiRecents {
public:
    static constexpr qsizetype kLimit = 28;

    explicit EmojiRecents(std::shared_ptr<SecureStore> store);

    QCoro::Task<QStringList> list();
    // Moves `emoji` to the front (adding it when new), drops what passes the
    // limit and saves; answers the new list. An empty text changes nothing.
    QCoro::Task<QStringList> record(QString emoji);

private:
    QCoro::Task<> load();

    std::shared_ptr<SecureStore> m_store;
    QStringList m_recents;
    bool m_loaded = false;
};

} // namespace velkani
