/*
 * Lets the user choose an image in a file dialog and turns it into a JPEG of limited size.
 * pickOnePhoto() runs whatever source it is given; pickPhotoFromComputer() fits that signature and
 * joins pickPhotoFile(), which yields a path, to scaledJpeg(), which works on bytes alone. A
 * cancel and a failure both come back as none, so callers cannot tell them apart.
 */
#include "app/screens/media/photo_pick.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/screens/media/picker_folder.h"
#include "app/state/app_state.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr int kMaxSide = 1600;
constexpr int kQuality = 90;

} // namespace

QCoro::Task<std::optional<QByteArray>> pickOnePhoto(
    QPointer<QQuickItem> context, QPointer<AppState> state, PhotoSource fromComputer, QString title)
{
    // The computer is the one source on this desktop; the title names the
    // picker's purpose to the system dialog.
    Q_UNUSED(title);
    // Calling an empty std::function would throw, hence the third test. `state` is only checked
    // for being there.
    if (!context || !state || !fromComputer)
        co_return std::nullopt;
    auto picking = fromComputer(context);
    std::optional<QByteArray> bytes = co_await std::move(picking);
    if (!context)
        co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<std::optional<QString>> pickPhotoFile(QPointer<QQuickItem> context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine || !context->window())
        co_return std::nullopt;
    QQmlComponent component(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/media/PhotoFileDialog.qml"_s));
    QObject* dialog = component.createWithInitialProperties(
        { { u"parentWindow"_s, QVariant::fromValue<QObject*>(context->window()) },
            { u"currentFolder"_s, pickerStartFolder() } });
    if (!dialog)
        co_return std::nullopt;
    // The component creates the dialog without a parent; this ties its life to the window.
    dialog->setParent(context->window());
    QMetaObject::invokeMethod(dialog, "open");
    auto closing = routeClosed(dialog);
    const QVariant chosen = co_await std::move(closing);
    // Deferred, because the coroutine may resume from inside one of the dialog's own signals.
    dialog->deleteLater();
    const QUrl url = chosen.toUrl();
    // An empty URL is not a local file either, so this one test covers a cancel as well.
    if (!url.isLocalFile())
        co_return std::nullopt;
    co_return url.toLocalFile();
}

QCoro::Task<std::optional<QByteArray>> pickPhotoFromComputer(QPointer<QQuickItem> context)
{
    auto picking = pickPhotoFile(context);
    const std::optional<QString> path = co_await std::move(picking);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return scaledJpeg(file.readAll(), kMaxSide, kQuality);
}

std::optional<QByteArray> scaledJpeg(const QByteArray& bytes, int maxSide, int quality)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    // With a limit of 1600, 4000 × 3000 becomes 1600 × 1200, while 1200 × 900 stays as it is.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG stores no transparency, so the alpha channel is dropped first. Small images pass
    // through here too, so the result is JPEG whatever format came in.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality))
        return std::nullopt;
    return out;
}

} // namespace velkani
