#pragma once

// The user's own face for face reactions: one front-camera photo, framed in
// the cropper's face oval, made into a still face card, wrapped in a
// one-card face set in the user's face style and handed to the state.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

// True when a new face was set. A closed camera, a video, a cancelled
// cropper or a picture that does not decode give false and change nothing.
// `notify` is told the sentences to show, the notice before the face is
// saved. Never throws.
QCoro::Task<bool> captureFaceCard(QQuickItem* context, AppState& state, std::function<void(QString)> notify);
// The camera screen in face mode: the photo's bytes, or none. The camera's
// file is deleted in every case.
QCoro::Task<std::optional<QByteArray>> _shoot(QQuickItem* context);

} // namespace velkani
