#pragma once

// The group flows other screens reach too: the member sheet's entries by
// the user's rights, the notice of a refused group operation, the leave
// question with the leave itself, and attuning the group to an Echo.

#include "app/models/conversation.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

struct MemberEntry {
    QString key; // "promote", "demote", "remove" or "report"
    QString label; // English
    bool danger = false;

    bool operator==(const MemberEntry&) const = default;
};

// The member sheet of `member` in `group` for the user `me`, in order.
QList<MemberEntry> groupMemberEntries(const Group& group, const QString& me, const QString& member);

// The state's refusal sentence as an error notice over `context`, or
// `fallback` when the state set none; nothing when both are empty.
void showGroupRefusal(QQuickItem* context, const AppState& state, const QString& fallback = {});

// Asks before leaving the group of `conversation`, then leaves; true when
// the user left. The notice shows over `context` while it is still there.
QCoro::Task<bool> confirmLeaveGroup(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation);

// The Echoes the user is a member of that have not ended, to pick one the
// whole group attunes to; a hint notice instead when there is none. The
// outcome shows over `context` while it is still there.
QCoro::Task<> pickEchoForGroup(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation group);

} // namespace velkani
