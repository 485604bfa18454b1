#pragma once

// One tile's picture of a group call for QML: the leg's remote video of a
// member (or the shared screen it carries), or this device's camera for
// "self", drawn into a VideoOutput's sink with the frame's size and
// rotation. It follows the renderer as legs come and go.

#include "app/calls/media/video_renderer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class GroupTileVideo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A member's account id, or "self".
    Q_PROPERTY(QString member READ member WRITE setMember NOTIFY changed)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(bool hasRenderer READ hasRenderer NOTIFY changed)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY changed)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY changed)
    Q_PROPERTY(int rotation READ rotation NOTIFY changed)
public:
    explicit GroupTileVideo(QObject* parent = nullptr);
    ~GroupTileVideo() override;

    QString member() const { return m_member; }
    void setMember(const QString& member);
    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);
    bool hasRenderer() const { return m_renderer != nullptr; }
    int frameWidth() const;
    int frameHeight() const;
    int rotation() const;

Q_SIGNALS:
    void changed();

private:
    void rebind();
    void detach();

    QString m_member;
    QPointer<QVideoSink> m_sink;
    QPointer<VideoRenderer> m_renderer;
    QMetaObject::Connection m_geometry;
};

} // namespace velkani
