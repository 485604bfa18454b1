#pragma once

// The ways to prove a remembered account before entering it, each checked on
// this device against what the account's slot keeps, nothing sent anywhere:
// the slot's app PIN (counted by the slot's own limiter, the one its lock
// screen counts with), its twelve words, or its recovery code as text with
// the code's seven-word key; and, from the chooser, removing the account
// from this device. This host has no biometric check, so none is offered.

#include "app/data/account_slots.h"

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AccountSignInWays {
public:
    AccountSignInWays() = delete;

    // True when the user proved the account. `onRemove` offers the removal
    // row; after its confirmation it runs and the answer is false.
    static QCoro::Task<bool> verify(
        QQuickItem* context, AccountEntry entry, std::function<QCoro::Task<>()> onRemove = {});

    // Lower-cased, split at every run of characters outside a-z, empty pieces
    // dropped, joined with single spaces.
    static QString norm(const QString& text);

    static QCoro::Task<bool> withPin(QQuickItem* context, AccountEntry entry);
    static QCoro::Task<bool> withPhrase(QQuickItem* context, AccountEntry entry);
    static QCoro::Task<bool> withCode(QQuickItem* context, AccountEntry entry);
    // Compares `phrase` with the slot's words; a notice says why not.
    static QCoro::Task<bool> checkPhrase(QQuickItem* context, AccountEntry entry, QString phrase);
};

} // namespace velkani
