#pragma once

// The bridges to the host's call video channels ("velkani/group_call_video":
// a native writer fed with composed frames; "velkani/call_video": stills and
// the joining of video and audio), and the compositor of a recorded
// one-to-one video call. This desktop host offers neither channel: every
// bridge answers "unsupported" without calling the host, frames are
// dropped, and recordings stay audio only. The compositor's frame geometry
// and time stamps are the same on every host.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class GroupCallVideo {
public:
    // None when the native writer started on `path`, else why not.
    static QCoro::Task<std::optional<QString>> start(QString path, int width, int height);
    // One raw RGBA frame (rows in order) at `ptsUs` from the start.
    static void pushFrame(const QByteArray& rgba, int width, int height, qint64 ptsUs);
    static QCoro::Task<std::optional<QString>> stop();
};

class CallVideo {
public:
    // A JPEG still of `video` written to `out`.
    static QCoro::Task<std::optional<QString>> thumb(QString video, QString out);
    // `video` and `audio` joined into the MP4 `out`.
    static QCoro::Task<std::optional<QString>> remux(QString video, QString audio, QString out);
};

class CallComposite {
public:
    // Frames are made this often, 5 a second at most.
    static constexpr qint64 kFrameEveryMs = 200;

    // Where the platform has no call video: "unsupported".
    static QCoro::Task<std::optional<QString>> start(QString path);

    // Landscape 1280 by 720 for a picture wider than high; portrait 720 by
    // 1280 otherwise and without a picture.
    static QSize frameSizeFor(const QImage& remote);
    // The local picture's rounded rectangle within a frame of that size.
    static QRectF insetRect(int width, int height);
    // The frame: the main picture covering it on a dark ground, and the
    // inset (mirrored when asked) in its outlined rounded rectangle.
    static QImage compose(int width, int height, const QImage& main, const QImage& inset, bool mirror);
    // The time stamp of a frame made `elapsedMs` after the start: on the
    // 200 ms grid, and always past the last one.
    static qint64 gridPtsUs(qint64 elapsedMs, qint64 lastPtsUs);
};

} // namespace velkani
