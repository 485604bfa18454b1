#pragma once

// One of the call's pictures for QML: the engine's local or remote video
// renderer drawn into a VideoOutput's sink, with the frame's width, height
// and rotation as the renderer reports them, so the view fits and mirrors
// it. It follows the renderer across calls and restarts of the state.

#include <QObject>
#include <QPointer>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class VideoRenderer;

class CallVideoFeed : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallVideo)
    // The peer's picture (or shared screen) when true, the own camera otherwise.
    Q_PROPERTY(bool remote READ remote WRITE setRemote NOTIFY changed)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
    Q_PROPERTY(int rotation READ rotation NOTIFY changed)
public:
    explicit CallVideoFeed(QObject* parent = nullptr);
    ~CallVideoFeed() override;

    bool remote() const { return m_remote; }
    void setRemote(bool remote);
    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);
    int frameWidth() const;
    int frameHeight() const;
    int rotation() const;

Q_SIGNALS:
    void changed();

private:
    void rebind();
    void detach();

    bool m_remote = true;
    QPointer<QVideoSink> m_sink;
    QPointer<VideoRenderer> m_renderer;
    QMetaObject::Connection m_geometry;
};

} // namespace velkani
