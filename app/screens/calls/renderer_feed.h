#pragma once

// A call picture for QML: one of the engines' video renderers drawn into a
// CallPicture's sink, with the frame's width, height and rotation as the
// renderer reports them, so the view fits and mirrors it. It follows the
// renderer its subclass picks across calls, legs and restarts of the state.

#include "app/calls/media/video_renderer.h"

#include <QObject>
#include <QPointer>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class RendererFeed : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(bool hasRenderer READ hasRenderer NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
    Q_PROPERTY(int rotation READ rotation NOTIFY changed)
public:
    ~RendererFeed() override;

    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);
    bool hasRenderer() const { return m_renderer != nullptr; }
    int frameWidth() const;
    int frameHeight() const;
    int rotation() const;

Q_SIGNALS:
    void changed();

protected:
    explicit RendererFeed(QObject* parent) : QObject(parent) { }
    // The renderer to draw now, or none.
    virtual VideoRenderer* pick(AppState& state) const = 0;
    // Follows the state and the renderer `pick` names; subclasses call it
    // once constructed and whenever their choice changes.
    void rebind();

private:
    void detach();

    QPointer<QVideoSink> m_sink;
    QPointer<VideoRenderer> m_renderer;
    QMetaObject::Connection m_geometry;
};

} // namespace velkani
