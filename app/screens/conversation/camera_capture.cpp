/*
 * Opens the default camera on the first start, joins it to a capture session and passes the Qt
 * Multimedia signals on as the class's own. A capture needs a camera that has reported ready, so
 * start comes first and readiness arrives later through readyChanged.
 */
#include "app/screens/conversation/camera_capture.h"

#include "app/data/velkani_storage.h"
#include "app/util/clock.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>

using namespace Qt::StringLiterals;

namespace velkani {

CameraCapture::CameraCapture(QObject* parent) : QObject(parent)
{
}

// Defaulted here, where the Qt camera classes are complete: unique_ptr needs that to delete them,
// and the header only declares them.
CameraCapture::~CameraCapture() = default;

bool CameraCapture::start()
{
    // A repeated start keeps the existing camera and answers whether it is ready now.
    if (m_camera)
        return m_ready;
    if (QMediaDevices::videoInputs().isEmpty())
        return false;
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    m_capture = std::make_unique<QImageCapture>();
    m_session->setCamera(m_camera.get());
    m_session->setImageCapture(m_capture.get());
    connect(
        m_capture.get(), &QImageCapture::imageSaved, this, [this](int, const QString& path) { Q_EMIT captured(path); });
    connect(m_capture.get(), &QImageCapture::errorOccurred, this, [this] { Q_EMIT failed(); });
    connect(m_capture.get(), &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
        m_ready = ready;
        Q_EMIT readyChanged();
    });
    m_camera->start();
    return m_camera->error() == QCamera::NoError;
}

void CameraCapture::capture()
{
    if (!m_capture || !m_ready)
        return;
    const QString folder = VelkaniStorage::instance().dirFor(u"tmp").value_or(QDir::tempPath());
    m_capture->captureToFile(folder + u"/capture_"_s + QString::number(Clock::instance().nowMs()) + u".jpg"_s);
}

} // namespace velkani
