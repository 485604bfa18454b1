#pragma once

// The support pass and the assistant's corpus refresh, owned together by the
// state (app_state_support.cpp).

#include "app/state/support/assistant_corpus.h"
#include "app/state/support/support_pass.h"

namespace velkani {

struct SupportFamilies {
    explicit SupportFamilies(AppState& state) : pass(state), corpus(state) { }

    SupportPass pass;
    AssistantCorpus corpus;
};

} // namespace velkani
