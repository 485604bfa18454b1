#pragma once

// Opening the full-screen camera and waiting for what it closes with.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

struct CameraCaptureInputs {
    // Start on a front-facing camera.
    bool frontCameraFirst = false;
    // Face mode: shown above the controls, photos only, no review.
    QString prompt;
    // Opens straight into the review of this video; no camera opens.
    QString reviewPath;
};

// The camera screen over `context`'s window: {"path", "isVideo",
// "viewOnce"}, or none when it was closed without a capture.
QCoro::Task<std::optional<QVariantMap>> showCameraCapture(QQuickItem* context, CameraCaptureInputs inputs);

} // namespace velkani
