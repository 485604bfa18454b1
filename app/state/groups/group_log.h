#pragma once

// The log lines of the groups family, all in the "group" category.

#include "app/state/common/state_log.h"
#include "app/util/json.h"

#include <QStringView>

namespace velkani {

inline void logGroup(QStringView action, Json data)
{
    logState(u"group", action, std::move(data));
}

} // namespace velkani
