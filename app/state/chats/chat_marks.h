#pragma once

// The marks this device keeps on chats and contacts: archived, verified and
// safety warnings off by account id, muted and starred by chat id, and
// whether the peer's deletes and edits may change the user's copy (the one
// mark the peer is told about). Each change is saved to the secure store
// and notified. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/stored_collections.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class SecureStore;

class ChatMarks {
public:
    // `sets` and `safetyMuted` are the state's sets in memory, `store` where
    // they are saved, `notify` tells the screens of a change.
    ChatMarks(AppState& state, StoredCollections& sets, QSet<QString>& safetyMuted, std::shared_ptr<SecureStore> store,
        std::function<void()> notify);

    // Saved without waiting.
    void setArchived(const QString& accountId, bool on);
    void setVerified(const QString& accountId, bool on);
    // Saved before they complete.
    QCoro::Task<> toggleMute(Conversation conversation);
    QCoro::Task<> toggleStar(Conversation conversation);
    // On takes the account out of the silenced set, off puts it in.
    QCoro::Task<> setSafetyWarnIn(QString accountId, bool on);
    // Only for a one-to-one chat with an account that is not the official
    // account: records the choice, tells the peer and the user's other devices.
    QCoro::Task<> setPeerMayDeleteEdit(Conversation conversation, bool allow);
    // Saved, logged and notified only when the set changed.
    void putKeepOriginals(const QString& accountId, bool on);

    // The account out of the archived set; whether it was there (nothing saved).
    bool unarchive(const QString& accountId) { return m_sets.archived.remove(accountId); }
    QCoro::Task<> saveArchived();

private:
    AppState& m_state;
    StoredCollections& m_sets;
    QSet<QString>& m_safetyMuted;
    std::shared_ptr<SecureStore> m_store;
    std::function<void()> m_notify;
};

} // namespace velkani
