#pragma once

#include "app/data/account_slots.h"

namespace velkani {

// The remembered accounts other than the signed-in one, in list order.
QList<AccountEntry> otherAccounts(const QList<AccountEntry>& entries, const QString& activeSlot);

} // namespace velkani
