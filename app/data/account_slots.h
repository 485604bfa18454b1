#pragma once

// The installation's registry of account slots: the accounts remembered on
// this device, the active slot, whether the user is signed in, and the slot
// every store of this run uses. Kept in three global keys of the secure
// store ("accounts", "active_slot", "signed_in"). Process-wide, main thread
// only.
//
// Slot ids: "" for the installation's first account, "a" + 6 characters of
// "abcdefghjkmnpqrstuvwxyz23456789" for every later one, and "out" while the
// user is signed out, so a signed-out run never touches an account's data.

#include "app/util/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

// One remembered account (immutable).
struct AccountEntry {
    QString s; // slot id
    std::optional<QString> h; // handle
    std::optional<QString> a; // account id
    qint64 at = 0; // first remembered, ms since the Unix epoch

    // Throws DataFormatError when a field holds the wrong type.
    static AccountEntry fromJson(const Json& json);
    // "s", then "h" and "a" when set, then "at".
    Json toJson() const;
    // How the account is named in lists: ":" + handle, else "Account" with
    // the first 6 characters of the account id when it has that many.
    QString label() const;

    bool operator==(const AccountEntry&) const = default;
};

class AccountSlots {
public:
    static constexpr QStringView kAlphabet = u"abcdefghjkmnpqrstuvwxyz23456789";
    static constexpr QStringView kSignedOutSlot = u"out";

    // The remembered accounts in the order they were first remembered. A
    // change replaces the list; a copy taken earlier stays as it was.
    static QList<AccountEntry> entries();
    static QString active();
    static bool signedIn();
    // The slot this run's stores use: `active` while signed in, "out" while
    // signed out. Changes only with load(), at a restart.
    static QString current();
    // True when signed out with at least one remembered account.
    static bool showChooser();

    // Reads the registry. An unreadable or malformed registry falls back to
    // no accounts, the first slot, signed in.
    static QCoro::Task<> load();
    // Sets and stores the active slot and signed-in flag; current() keeps its
    // value until the next load().
    static QCoro::Task<> setActive(QString slot, bool signedIn);
    // Adds or updates the slot's entry; a none handle or account id keeps the
    // entry's earlier one. Stores the list only when something changed.
    static QCoro::Task<> remember(QString slot, std::optional<QString> handle, std::optional<QString> accountId);
    static QCoro::Task<> forget(QString slot);
    // Writes "accounts"; a failed write is ignored.
    static QCoro::Task<> _save();
    // A fresh slot id, never one of a remembered account or the active slot.
    static QString newSlot();
};

} // namespace velkani
