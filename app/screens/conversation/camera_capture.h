#pragma once

// CameraCapture: the camera page's still capture over the machine's default
// camera. `start` opens the camera (false when the machine has none or it
// cannot open); `capture` writes a JPEG into the scratch folder and reports
// its path through `captured`, or `failed`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;

namespace velkani {

class CameraCapture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit CameraCapture(QObject* parent = nullptr);
    ~CameraCapture() override;

    bool ready() const { return m_ready; }
    Q_INVOKABLE bool start();
    Q_INVOKABLE void capture();

Q_SIGNALS:
    void readyChanged();
    void captured(const QString& path);
    void failed();

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    bool m_ready = false;
};

} // namespace velkani
