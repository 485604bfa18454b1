#pragma once

// The account-level moves of the settings screens and the account chooser:
// deleting the account at the relay and then on this device, removing a
// remembered slot's data from this device, turning passkey recovery off,
// logging out, and the demonstration helpers. Deleting changes nothing on
// the device unless the relay confirmed it; only passkey recovery may have
// been turned off before, and the sentence then says so. Main thread only.

#include "app/data/account_slots.h"
#include "app/state/common/life_token.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
struct OwnAccountHooks;
struct RemovalHooks;

class AccountRemoval {
public:
    static inline const QString kCancelled = QStringLiteral("Cancelled.");

    AccountRemoval(const OwnAccountHooks& hooks, const RemovalHooks& removal, AccountFamily& account)
        : m_hooks(hooks), m_removal(removal), m_account(account)
    {
    }

    QCoro::Task<std::optional<QString>> deleteAccountEverywhere(std::optional<QString> pin);
    // "Cancelled." when the user dismissed the platform prompt; otherwise
    // the local credential is forgotten whatever else failed.
    QCoro::Task<std::optional<QString>> removePasskeyRecovery();
    QCoro::Task<std::optional<QString>> logOut();
    void loadDemoChats();
    void replayTour();

    // Deletes the slot's secure-store keys, its data folder, its database and
    // store B with their companions, then forgets the slot. Never fails.
    static QCoro::Task<> removeAccountFromPhone(AccountEntry entry);
    // The files of a slot's data that removal deletes, folder first.
    static QStringList slotPaths(const QString& slot);
    // Trimmed, padded with "=" to a multiple of 4, decoded as base64url.
    static QByteArray unb64u(const QString& text);

private:
    const OwnAccountHooks& m_hooks;
    const RemovalHooks& m_removal;
    AccountFamily& m_account;
    const LifeToken m_life;
};

} // namespace velkani
