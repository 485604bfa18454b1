/*
 * Opens the camera screen with its inputs, waits for it to close without blocking the thread, and
 * turns what it closed with into a map or nothing.
 */
#include "app/screens/camera/camera_routes.h"

#include "app/kit/sheets/kit_routes.h"

#include <QJSValue>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<QVariantMap>> showCameraCapture(QQuickItem* context, CameraCaptureInputs inputs)
{
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/camera/CameraCaptureScreen.qml"_s),
        { { u"frontCameraFirst"_s, inputs.frontCameraFirst }, { u"prompt"_s, inputs.prompt },
            { u"reviewPath"_s, inputs.reviewPath } });
    auto closing = routeClosed(route);
    QVariant value = co_await std::move(closing);
    // JavaScript objects arrive wrapped.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // Closing without a capture gives an invalid QVariant, whose type is not a map, so it ends up
    // as no result.
    if (value.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    co_return value.toMap();
}

} // namespace velkani
