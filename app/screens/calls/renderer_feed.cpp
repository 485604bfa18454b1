/*
 * Ties one video sink to whichever renderer the subclass picks. Both a new sink and a new pick end
 * in rebind, which leaves an unchanged renderer alone and otherwise detaches the old one before
 * attaching the next.
 */
#include "app/screens/calls/renderer_feed.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

RendererFeed::~RendererFeed()
{
    detach();
}

void RendererFeed::setVideoSink(QVideoSink* sink)
{
    if (sink == m_sink)
        return;
    // Must run before m_sink changes, since detach removes that very sink from the renderer. It
    // also clears m_renderer, so rebind attaches the new sink even when the same renderer is
    // picked again.
    detach();
    m_sink = sink;
    rebind();
}

int RendererFeed::frameWidth() const
{
    return m_renderer ? m_renderer->width() : 0;
}

int RendererFeed::frameHeight() const
{
    return m_renderer ? m_renderer->height() : 0;
}

int RendererFeed::rotation() const
{
    return m_renderer ? m_renderer->rotation() : 0;
}

void RendererFeed::detach()
{
    disconnect(m_geometry);
    if (m_renderer)
        m_renderer->removeVideoSink(m_sink);
    m_renderer = nullptr;
}

void RendererFeed::rebind()
{
    AppState* state = AppScope::maybeOf(this, &RendererFeed::rebind);
    VideoRenderer* renderer = state ? pick(*state) : nullptr;
    if (renderer == m_renderer)
        return;
    detach();
    m_renderer = renderer;
    if (m_renderer) {
        m_renderer->addVideoSink(m_sink);
        m_geometry = connect(m_renderer, &VideoRenderer::geometryChanged, this, &RendererFeed::changed);
    }
    Q_EMIT changed();
}

} // namespace velkani
