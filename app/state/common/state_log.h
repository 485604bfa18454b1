#pragma once

// The application state's one way into the event log. Ids never reach the
// log whole: every text member of the data that names an id (account,
// contact, device, call, group or wire id) is cut like any other id.

#include "app/util/json.h"

#include <QStringView>

namespace velkani {

// Whether a data member of this name holds an id.
bool isIdMember(std::string_view name);
// `data` with the text of each id member cut to a short id.
Json withIdsCut(Json data);
void logState(QStringView cat, QStringView action, Json data = nullptr);

} // namespace velkani
