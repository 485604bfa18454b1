#pragma once

// Folds one-to-one conversations that share an account id into one: the one
// the user renamed survives, else the one with more loaded messages. The
// others' rows move into the survivor in the database, their ids leave the
// renamed set, and the inbox is loaded again. A failed fold leaves both
// conversations for the next start.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct ContactsHooks;

class DuplicateMerge {
public:
    struct Fold {
        QString accountId;
        // Contact ids: the survivor, then the conversations folded into it, in order.
        QString survivor;
        QStringList merged;
    };

    // The folds of the conversations in list order; group conversations and
    // contacts without an account id take no part.
    static std::vector<Fold> plan(const QList<Conversation>& conversations, const QSet<QString>& renamed);

    // The hooks outlive the merge.
    explicit DuplicateMerge(const ContactsHooks& hooks) : m_hooks(hooks) { }
    QCoro::Task<> run();

private:
    const ContactsHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
