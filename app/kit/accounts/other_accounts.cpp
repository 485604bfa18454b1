/*
 * Copies each entry whose `s` differs from the active slot; when none matches, the whole list
 * comes back.
 */
#include "app/kit/accounts/other_accounts.h"

namespace velkani {

QList<AccountEntry> otherAccounts(const QList<AccountEntry>& entries, const QString& activeSlot)
{
    QList<AccountEntry> others;
    for (const AccountEntry& entry : entries) {
        if (entry.s != activeSlot)
            others.append(entry);
    }
    return others;
}

} // namespace velkani
