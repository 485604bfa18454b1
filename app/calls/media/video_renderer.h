#pragma once

// Shows the first video track of a stream in every QVideoSink added, and
// tells its frame size and rotation. Works over any engine's tracks. Several
// pictures may show one renderer at once (a call's screen and its shared
// screen, a tile made anew beside the one it replaces); each leaves without
// taking the frames from the others.

#include "app/calls/media/media_stream.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVideoSink>

namespace velkani {

class VideoRenderer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoRenderer() override { dispose(); }

    void initialize() { m_initialized = true; }
    bool initialized() const { return m_initialized; }
    // The stream to show, or none; its first video track is followed.
    void setSource(StreamPtr stream);
    StreamPtr source() const { return m_source; }
    void addVideoSink(QVideoSink* sink);
    void removeVideoSink(QVideoSink* sink);
    void dispose();

    int width() const { return m_width; }
    int height() const { return m_height; }
    int rotation() const { return m_rotation; }
    quint64 framesRendered() const { return m_frames; }

Q_SIGNALS:
    // The size or the rotation changed.
    void geometryChanged();
    void frameRendered();

private:
    void show(const QVideoFrame& frame, int rotation);

    bool m_initialized = false;
    StreamPtr m_source;
    QList<QPointer<QVideoSink>> m_sinks;
    QMetaObject::Connection m_connection;
    int m_width = 0;
    int m_height = 0;
    int m_rotation = 0;
    quint64 m_frames = 0;
};

} // namespace velkani
