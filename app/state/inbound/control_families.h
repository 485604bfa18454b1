#pragma once

// The control families of the application state, made together because
// the group controls use the shared effects and the typing timers.

#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/inbound/typing_timers.h"

namespace velkani {

struct ControlFamilies {
    ControlFamilies(ControlContext context, ControlSeams seams, GroupControlSeams groupSeams)
        : effects(context, std::move(seams)), typing(context),
          group(std::move(context), effects, typing, std::move(groupSeams))
    {
    }

    StoredControlEffects effects;
    TypingTimers typing;
    GroupControls group;
};

} // namespace velkani
