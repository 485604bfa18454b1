#pragma once

// The log lines of the transfers between the account's devices: category
// "backup", failure texts cut short.

#include "app/diag/event_log.h"
#include "app/util/json.h"

#include <QStringView>

#include <utility>

namespace velkani::transfer_log {

// How much of a failure's text a line keeps.
inline constexpr int kFailureTextKept = 60;

inline void backup(QStringView action, Json data = Json::object())
{
    EventLog::instance().log(u"backup", action, std::move(data));
}

} // namespace velkani::transfer_log
