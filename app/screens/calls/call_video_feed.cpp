/*
 * Chooses which of the call engine's two renderers this feed shows, and rebinds whenever that
 * choice changes.
 */
#include "app/screens/calls/call_video_feed.h"

#include "app/calls/call_engine.h"
#include "app/state/app_state.h"

namespace velkani {

CallVideoFeed::CallVideoFeed(QObject* parent) : RendererFeed(parent)
{
    // Virtual calls made from this constructor already reach this class's pick.
    rebind();
}

void CallVideoFeed::setRemote(bool remote)
{
    if (remote == m_remote)
        return;
    m_remote = remote;
    rebind();
}

VideoRenderer* CallVideoFeed::pick(AppState& state) const
{
    return m_remote ? state.callEngine().remoteRenderer() : state.callEngine().localRenderer();
}

} // namespace velkani
