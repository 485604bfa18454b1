#pragma once

// The posters of received videos: the small wire poster ("pst") a sender
// put into the media descriptor, sealed beside the video where its file
// goes; and posters made from a frame the host takes of a plain copy, once
// the video is on disk. Frames come from the host's video channel; without
// a host messenger there are none and videos go without posters. Failures
// are logged or ignored and never touch the message. Main thread only.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

namespace channels {
class BinaryMessenger;
}

class AppState;
class VideoTrim;

class IncomingPosters {
public:
    // A "pst" text longer than this is not decoded.
    static constexpr qsizetype kWireTextMax = 32776;
    static constexpr qsizetype kWireMinBytes = 4;
    static constexpr qsizetype kWireMaxBytes = 24576;
    static constexpr int kFrameCount = 4;
    static constexpr std::chrono::seconds kFrameLimit { 10 };

    explicit IncomingPosters(AppState& state);
    ~IncomingPosters();

    // The host's side of the "velkani/video" channel; it must outlive this
    // family (or be taken back with null first).
    void setHostMessenger(channels::BinaryMessenger* messenger);

    // Seals a JPEG "pst" of 4 to 24,576 bytes with the message's key as the
    // poster of its video's home path, unless one is there; in the
    // background.
    void adoptWirePoster(const Message& message, const Json* pst);
    // The media path, or where the v1 download of a received video goes.
    static std::optional<QString> videoHomePath(const Message& message);
    // Makes the poster of a stored video from a plain temporary copy, unless
    // it has one; the copy goes afterwards.
    QCoro::Task<> makePoster(Message message);
    // A frame of the plain video, sealed with `key` as
    // "<sealedPath>.poster.enc"; the frame, or none.
    QCoro::Task<std::optional<QByteArray>> writePosterBytes(QString plainPath, QString sealedPath, QString key);
    // The second of four frames the host takes (the first when fewer), as
    // JPEG bytes; the frame files are deleted.
    QCoro::Task<std::optional<QByteArray>> posterFrame(QString videoPath);

private:
    QCoro::Task<> sealWirePoster(QByteArray jpeg, QString posterPath, QString key);

    AppState& m_state;
    std::unique_ptr<VideoTrim> m_trim;
};

} // namespace velkani
