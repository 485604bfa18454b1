#pragma once

// The state's read-side services for the screens (searches, indexes,
// labels) and the appearance setters, made on first use.

#include "app/state/appearance_prefs.h"
#include "app/state/messages/message_labels.h"
#include "app/state/messages/message_search.h"

namespace velkani {

struct SearchFamilies {
    explicit SearchFamilies(AppState& state) : search(state), labels(state), appearance(state) { }

    MessageSearch search;
    MessageLabels labels;
    AppearancePrefs appearance;
};

} // namespace velkani
