#pragma once

// The posters of received videos: the small wire poster ("pst") a sender
// put into the media descriptor, sealed beside the video where its file
// goes; and posters made from a frame the host takes of a plain copy, once
// the video is on disk. Frames come from the host's video channel through
// the state; without a host messenger there are none and videos go without
// posters. Failures are logged or ignored and never touch the message. Main
// thread only.

#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaTmpCopies;
struct MediaHooks;

class IncomingPosters {
public:
    // A "pst" text longer than this is not decoded.
    static constexpr qsizetype kWireTextMax = 32776;
    static constexpr qsizetype kWireMinBytes = 4;
    static constexpr qsizetype kWireMaxBytes = 24576;
    static constexpr int kFrameCount = 4;
    static constexpr std::chrono::seconds kFrameLimit { 10 };

    IncomingPosters(const MediaHooks& hooks, MediaTmpCopies& copies, const LifeToken& life);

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

    const MediaHooks& m_hooks;
    MediaTmpCopies& m_copies;
    const LifeToken& m_life;
};

} // namespace velkani
