#include "app/screens/calls/group_tile_video.h"

#include "app/calls/group_call_engine.h"
#include "app/calls/media/video_renderer.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

GroupTileVideo::GroupTileVideo(QObject* parent) : QObject(parent)
{
    rebind();
}

GroupTileVideo::~GroupTileVideo()
{
    detach();
}

void GroupTileVideo::setMember(const QString& member)
{
    if (member == m_member)
        return;
    detach();
    m_member = member;
    rebind();
}

void GroupTileVideo::setVideoSink(QVideoSink* sink)
{
    if (sink == m_sink)
        return;
    detach();
    m_sink = sink;
    rebind();
}

int GroupTileVideo::frameWidth() const
{
    return m_renderer ? m_renderer->width() : 0;
}

int GroupTileVideo::frameHeight() const
{
    return m_renderer ? m_renderer->height() : 0;
}

int GroupTileVideo::rotation() const
{
    return m_renderer ? m_renderer->rotation() : 0;
}

void GroupTileVideo::detach()
{
    disconnect(m_geometry);
    if (m_renderer)
        m_renderer->setVideoSink(nullptr);
    m_renderer = nullptr;
}

void GroupTileVideo::rebind()
{
    AppState* state = AppScope::maybeOf(this, &GroupTileVideo::rebind);
    VideoRenderer* renderer = nullptr;
    if (state && !m_member.isEmpty()) {
        const GroupCallEngine& engine = state->groupCallEngine();
        if (m_member == QLatin1String("self")) {
            renderer = engine.localRenderer();
        } else if (const auto leg = engine.legs().find(m_member); leg != engine.legs().end() && leg->second) {
            renderer = leg->second->remoteRenderer.get();
        }
    }
    if (renderer == m_renderer)
        return;
    detach();
    m_renderer = renderer;
    if (m_renderer) {
        m_renderer->setVideoSink(m_sink);
        m_geometry = connect(m_renderer, &VideoRenderer::geometryChanged, this, &GroupTileVideo::changed);
    }
    Q_EMIT changed();
}

} // namespace velkani
