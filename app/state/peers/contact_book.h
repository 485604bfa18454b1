#pragma once

// Adding, adopting and renaming contacts, their display labels and the
// contact requests. A contact added here is linked (it carries an account
// id) or label-only (a name alone; what the user writes to it stays on this
// device until it is linked). Nothing of the user's profile or devices goes
// to a blocked account. Main thread only.

#include "app/data/invites.h"
#include "app/models/conversation.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct PeersHooks;

class ContactBook {
public:
    explicit ContactBook(const PeersHooks& hooks);

    // None on success, else the sentence to show. Nothing is stored for a
    // refused add.
    QCoro::Task<std::optional<QString>> addContact(QString nickname, QString handle, std::optional<QString> accountId);
    // Keeps the invite's pre-authorisation token whatever the outcome, then
    // adds its account, once the relay knows it, and learns its handle.
    QCoro::Task<std::optional<QString>> addContactFromInvite(VelkaniInvite invite, QString nickname);
    // Links the first label-only person's chat named `label` (ignoring case
    // and blanks) to the account and sends again what the user wrote to it.
    QCoro::Task<bool> adoptLabelOnly(QString accountId, QString label);
    QCoro::Task<std::optional<QString>> renameContact(Conversation conversation, QString name);
    QCoro::Task<> blockRequest(Conversation conversation);
    QCoro::Task<> deleteRequest(Conversation conversation);

private:
    // The sentence refusing `account` as a new contact: not an account id,
    // the user's own, or one a chat is linked to already; none when it may be added.
    std::optional<QString> refuseAccount(const QString& account);
    // The sentence refusing an account the relay has no keys for, or that
    // could not be checked; none when the relay knows it.
    QCoro::Task<std::optional<QString>> refuseUnknownToRelay(QString account);
    // A fresh "c" id no conversation in the list holds.
    QString freshContactId();
    // Adds the id to the renamed contacts and saves them.
    QCoro::Task<> markRenamed(QString contactId);
    // The user's picture and device list to a newly linked account.
    void greet(const QString& account);
    QCoro::Task<> resendStranded(QString contactId);
    // The loaded chat of the contact id; none when not loaded.
    Conversation* loaded(const QString& contactId) const;
    // The user has a chat linked to the account.
    bool hasContact(const QString& account) const;

    const PeersHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
