#pragma once

// The marks this device keeps on chats and contacts: archived, verified and
// safety warnings off by account id, muted and starred by chat id, and
// whether the peer's deletes and edits may change the user's copy (the one
// mark the peer is told about). Each change is saved to the secure store
// and notified. Main thread only.

#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatMarks {
public:
    // The sets in memory, the store they are saved to, the notice of a
    // change and the controls to the peer are the sources' (the chats
    // family's, which outlives this).
    ChatMarks(const ChatOrganiseSources& sources, const LifeToken& life) : m_sources(sources), m_life(life) { }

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
    bool unarchive(const QString& accountId) { return m_sources.collections().archived.remove(accountId); }
    QCoro::Task<> saveArchived();

private:
    const ChatOrganiseSources& m_sources;
    const LifeToken& m_life;
};

} // namespace velkani
