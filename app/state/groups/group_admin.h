#pragma once

// What the user may change in a group: its name, members, admins, poll
// rights, description, photo and pins, and leaving or ending it. Each change
// is made to the state's own copy of the group first, stored, noted in the
// group's chat by a system line and then sent to the members as signed
// metadata; the receivers check the signature and the actor's rights
// themselves. A refusal leaves its sentence in `error`, which every
// operation (creation too) clears first; the silent refusals leave it
// empty. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class GroupAdoption;
class GroupCreation;
struct GroupChangeSources;

class GroupAdmin {
public:
    // Pinned messages a group keeps, oldest dropped first.
    static constexpr int kMaxPins = 10;

    // The sources, the creation and the adoption outlive the admin.
    GroupAdmin(const GroupChangeSources& sources, GroupCreation& creation, GroupAdoption& adoption);

    const QString& error() const { return m_error; }
    // Other group settings (the disappearing timer) report their refusals here too.
    void setError(QString sentence) { m_error = std::move(sentence); }

    // The new group's conversation (group_creation.h); none when refused.
    QCoro::Task<std::optional<Conversation>> create(QString name, QStringList accountIds);
    bool rename(const Conversation& conversation, const QString& name);
    // Also leaves the Echoes linked to an ordinary group that the user is in.
    bool leave(const Conversation& conversation);
    bool dissolve(const Conversation& conversation);
    bool setPollsAdminsOnly(const Conversation& conversation, bool on);
    bool removeMember(const Conversation& conversation, const QString& accountId);
    bool demote(const Conversation& conversation, const QString& accountId);
    bool promote(const Conversation& conversation, const QString& accountId);
    bool addMembers(const Conversation& conversation, const QStringList& accountIds);
    bool setDescription(const Conversation& conversation, const QString& text);
    // Uploads the sealed photo, keeps a sealed copy and records its reference.
    QCoro::Task<bool> setAvatar(Conversation conversation, QByteArray jpeg);
    bool pin(const Conversation& conversation, const Message& message, bool on);

    // The contacts a group may take that are not yet members of this one.
    QList<Conversation> addEligibleContacts(const Conversation& conversation) const;

private:
    enum class WhenEnded { allowed, refused };
    // What the tail of a change writes and sends.
    struct Change {
        QStringList lines;
        QString action;
        Json data = Json::object();
        QString op;
        // Accounts outside the group that must learn of it.
        QStringList alsoTo;
    };

    // Clears the error and runs the guards every operation shares: the
    // state's chat of the group, or null when refused. An empty
    // `adminSentence` skips the admin check.
    Conversation* guarded(const Conversation& conversation, WhenEnded ended, const QString& adminSentence);
    // The state's chat of the group, unguarded; null when none.
    Conversation* chatOf(const Conversation& conversation) const;
    bool isAdmin(const Conversation& chat) const;
    bool refuse(QString sentence);
    // Raises the epoch, stores the group, places the lines, logs with "e",
    // notifies and starts the broadcast; true.
    bool finish(Conversation& chat, Change change);
    bool leaveChat(Conversation& chat);
    QString me() const;
    QString label(const QString& accountId) const;
    // Puts the photo reference in the records the adoption and the
    // broadcast read, and saves them.
    QCoro::Task<> recordAvatar(QString groupId, Json reference);

    const GroupChangeSources& m_sources;
    GroupCreation& m_creation;
    GroupAdoption& m_adoption;
    QString m_error;
    const LifeToken m_life;
};

} // namespace velkani
