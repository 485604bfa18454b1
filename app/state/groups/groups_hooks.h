#pragma once

// What the groups family reads and asks of the rest of the application
// state, by part: the metadata check, the adoption, the inbound road with
// what later families do for it, and the changes the user makes. The state
// fills these when it builds the family.

#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_change_sources.h"
#include "app/state/groups/group_inbound.h"
#include "app/state/groups/group_metadata.h"

namespace velkani {

struct GroupsHooks {
    GroupMetaSources metadata;
    GroupAdoptionSources adoption;
    GroupInboundSources inbound;
    GroupInboundSeams inboundSeams;
    GroupChangeSources changes;
};

} // namespace velkani
