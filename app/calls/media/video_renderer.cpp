/*
 * Passes the frames of one video track on to a list of sinks. setSource links the track's frame
 * signal to show in place of the link before it, so at most one track feeds the sinks. initialize
 * must come first: on an uninitialized renderer setSource keeps the stream but links nothing.
 */
#include "app/calls/media/video_renderer.h"

namespace velkani {

void VideoRenderer::setSource(StreamPtr stream)
{
    QObject::disconnect(m_connection);
    m_source = std::move(stream);
    if (!m_source || !m_initialized)
        return;
    const auto videos = m_source->videoTracks();
    if (videos.empty())
        return;
    m_connection = connect(videos.front().get(), &MediaStreamTrack::frame, this, &VideoRenderer::show);
}

void VideoRenderer::addVideoSink(QVideoSink* sink)
{
    if (sink && !m_sinks.contains(sink))
        m_sinks.append(sink);
}

void VideoRenderer::removeVideoSink(QVideoSink* sink)
{
    m_sinks.removeAll(sink);
}

void VideoRenderer::dispose()
{
    QObject::disconnect(m_connection);
    m_source.reset();
    m_initialized = false;
}

void VideoRenderer::show(const QVideoFrame& frame, int rotation)
{
    ++m_frames;
    if (frame.width() != m_width || frame.height() != m_height || rotation != m_rotation) {
        m_width = frame.width();
        m_height = frame.height();
        m_rotation = rotation;
        Q_EMIT geometryChanged();
    }
    // A sink destroyed elsewhere leaves a null QPointer here; dropping those first keeps the loop
    // from dereferencing null.
    m_sinks.removeIf([](const QPointer<QVideoSink>& sink) { return sink.isNull(); });
    for (const QPointer<QVideoSink>& sink : std::as_const(m_sinks))
        sink->setVideoFrame(frame);
    Q_EMIT frameRendered();
}

} // namespace velkani
