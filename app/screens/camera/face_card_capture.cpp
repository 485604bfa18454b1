/*
 * Makes the account's own face card from a camera photo: shoot, frame, build and save, in that
 * order, with false as the outcome when a step gives nothing. The photo is read into memory and
 * its file removed straight away, so the later steps work on bytes alone. The item and the state
 * may go while a screen is open, so each is checked through a QPointer before its next use.
 */
#include "app/screens/camera/face_card_capture.h"

#include "app/expressive/face_set.h"
#include "app/expressive/face_texture.h"
#include "app/screens/camera/camera_routes.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

// Setting the prompt puts the camera in face mode, so a photo comes back without a review. The
// file is removed whether or not it could be read; an unreadable one gives no bytes.
QCoro::Task<std::optional<QByteArray>> _shoot(QQuickItem* context)
{
    auto opening = showCameraCapture(context, { true, u"Your face for reactions\nLook at the camera"_s, {} });
    const std::optional<QVariantMap> result = co_await std::move(opening);
    if (!result)
        co_return std::nullopt;
    const QString path = result->value(u"path"_s).toString();
    const bool isVideo = result->value(u"isVideo"_s).toBool();
    std::optional<QByteArray> bytes;
    if (!path.isEmpty()) {
        QFile file(path);
        if (!isVideo && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        file.close();
        if (QFile::exists(path))
            QFile::remove(path);
    }
    co_return bytes;
}

QCoro::Task<bool> captureFaceCard(QQuickItem* context, AppState& state, std::function<void(QString)> notify)
{
    const QPointer<QQuickItem> caller = context;
    const QPointer<AppState> holder = &state;
    try {
        auto shooting = _shoot(context);
        const std::optional<QByteArray> photo = co_await std::move(shooting);
        // The cropper opens over the same item, so that item must have outlived the camera screen.
        if (!photo || !caller)
            co_return false;
        AvatarCropOptions options;
        options.title = u"Frame your face"_s;
        options.badge = u"YOUR FACE"_s;
        options.faceGuide = true;
        options.hint = u"Fill the oval with your face — pinch to zoom, drag to place."_s;
        auto cropping = showAvatarCropper(caller, *photo, std::move(options));
        const std::optional<QByteArray> cropped = co_await std::move(cropping);
        if (!cropped || !holder)
            co_return false;
        // The framed square stays in memory: only the sealed set is stored.
        const QImage face = QImage::fromData(*cropped);
        // Bytes that cannot be decoded give a null image, and no card is built from it.
        if (face.isNull())
            co_return false;
        if (notify)
            notify(u"Your face is set. Make it on your phone to have it move with your reactions."_s);
        // A new set in the current face style, holding the neutral mood alone.
        FaceSet set(holder->settings().ui.faceStyle);
        set.put(MmFaceMood::neutral, buildFaceCard(face));
        auto saving = holder->ownAccount().setMyFaceCard(set.encode());
        co_await std::move(saving);
        co_return true;
    } catch (const std::exception&) {
        // An exception from any step, saving included, counts as no card.
        co_return false;
    }
}

} // namespace velkani
