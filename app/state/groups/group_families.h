#pragma once

// The group families of the application state, made together because the
// inbound road needs the metadata check and the adoption, and both share
// the Echo links.

#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_echo_links.h"
#include "app/state/groups/group_inbound.h"
#include "app/state/groups/group_metadata.h"

namespace velkani {

struct GroupFamilies {
    GroupFamilies(GroupMetaSources metaSources, GroupAdoptionSources adoptionSources,
        GroupInboundSources inboundSources, GroupInboundSeams seams, GroupControls& controls,
        StoredControlEffects& effects, MessagePlacement& placement)
        : metadata(std::move(metaSources)), adoption(std::move(adoptionSources), metadata, placement, echo),
          inbound(std::move(inboundSources), std::move(seams), metadata, adoption, controls, effects, placement, echo)
    {
    }

    GroupEchoLinks echo;
    GroupMetadata metadata;
    GroupAdoption adoption;
    GroupInbound inbound;
};

} // namespace velkani
