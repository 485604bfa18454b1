#include "app/screens/calls/call_video_feed.h"

#include "app/calls/call_engine.h"
#include "app/calls/media/video_renderer.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

CallVideoFeed::CallVideoFeed(QObject* parent) : QObject(parent)
{
    rebind();
}

CallVideoFeed::~CallVideoFeed()
{
    detach();
}

void CallVideoFeed::setRemote(bool remote)
{
    if (remote == m_remote)
        return;
    detach();
    m_remote = remote;
    rebind();
}

void CallVideoFeed::setVideoSink(QVideoSink* sink)
{
    if (sink == m_sink)
        return;
    detach();
    m_sink = sink;
    rebind();
}

int CallVideoFeed::frameWidth() const
{
    return m_renderer ? m_renderer->width() : 0;
}

int CallVideoFeed::frameHeight() const
{
    return m_renderer ? m_renderer->height() : 0;
}

int CallVideoFeed::rotation() const
{
    return m_renderer ? m_renderer->rotation() : 0;
}

void CallVideoFeed::detach()
{
    disconnect(m_geometry);
    if (m_renderer)
        m_renderer->setVideoSink(nullptr);
    m_renderer = nullptr;
}

void CallVideoFeed::rebind()
{
    AppState* state = AppScope::maybeOf(this, &CallVideoFeed::rebind);
    VideoRenderer* renderer = nullptr;
    if (state)
        renderer = m_remote ? state->callEngine().remoteRenderer() : state->callEngine().localRenderer();
    if (renderer == m_renderer)
        return;
    detach();
    m_renderer = renderer;
    if (m_renderer) {
        m_renderer->setVideoSink(m_sink);
        m_geometry = connect(m_renderer, &VideoRenderer::geometryChanged, this, &CallVideoFeed::changed);
    }
    Q_EMIT changed();
}

} // namespace velkani
