#pragma once

// Starting a new group: the contacts that may join one and the creation
// itself (checked, stored with its first notice, its signed metadata sent
// to the members). A refusal leaves its sentence in `error`, which every
// creation clears first. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct GroupChangeSources;

class GroupCreation {
public:
    // Members of a group, its creator included.
    static constexpr int kMaxMembers = 64;

    // The sources outlive the creation.
    explicit GroupCreation(const GroupChangeSources& sources);

    // In list order: people with an account id, not demonstration
    // contacts, not the official account and not fully blocked.
    QList<Conversation> eligibleContacts() const;
    // The new group's conversation, first in the list; none when refused.
    QCoro::Task<std::optional<Conversation>> create(QString name, QStringList accountIds);
    const QString& error() const { return m_error; }

    // 16 random bytes, base64url without padding.
    static QString newGroupId();
    // Trimmed, without blanks, repeats or ids already in `present`, in the given order.
    static QStringList newMembers(const QStringList& ids, const QStringList& present);
    // The refusal of a member list longer than kMaxMembers.
    static QString limitRefusal();

private:
    // The refusal sentence, or none when the creation may go ahead.
    std::optional<QString> refusal(const QString& name, const QStringList& members) const;

    const GroupChangeSources& m_sources;
    QString m_error;
    const LifeToken m_life;
};

} // namespace velkani
