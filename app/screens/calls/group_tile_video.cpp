/*
 * Chooses the renderer a tile draws from the state's group call engine: the local one for "self",
 * else the remote one of the leg found under the member id. A new member triggers rebind, which
 * calls pick back.
 */
#include "app/screens/calls/group_tile_video.h"

#include "app/calls/group_call_engine.h"
#include "app/state/app_state.h"

namespace velkani {

GroupTileVideo::GroupTileVideo(QObject* parent) : RendererFeed(parent)
{
    rebind();
}

void GroupTileVideo::setMember(const QString& member)
{
    if (member == m_member)
        return;
    m_member = member;
    rebind();
}

VideoRenderer* GroupTileVideo::pick(AppState& state) const
{
    if (m_member.isEmpty())
        return nullptr;
    const GroupCallEngine& engine = state.groupCallEngine();
    if (m_member == QLatin1String("self"))
        return engine.localRenderer();
    const auto leg = engine.legs().find(m_member);
    // A leg's entry may hold a null pointer, so finding the key is not enough.
    return leg != engine.legs().end() && leg->second ? leg->second->remoteRenderer.get() : nullptr;
}

} // namespace velkani
