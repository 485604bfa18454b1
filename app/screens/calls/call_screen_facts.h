#pragma once

// What the call screens read of the state at one moment, gathered in one
// place so the overlay, its controls and the pill read it alike.

#include "app/screens/calls/call_controls_rules.h"
#include "app/screens/calls/call_overlay_rules.h"

#include <QString>

#include <optional>

namespace velkani {

class AppState;
class Conversation;

// The first conversation, in the state's order, whose contact is `peer`.
const Conversation* callContactFor(AppState& state, const QString& peer);
// That conversation's display label; none when no conversation knows the peer.
std::optional<QString> callContactLabel(AppState& state, const QString& peer);

CallOverlayFacts callOverlayFacts(AppState& state);
CallControlFacts callControlFacts(AppState& state);

} // namespace velkani
