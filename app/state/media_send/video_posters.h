#pragma once

// Video posters: the small wire poster a sent video carries as "pst", made
// on the worker pool from the frame the send road sealed as its local
// poster; and the queue of posters made on demand for stored videos, one
// job at a time in the order asked, so scrolling through many videos does
// not start many decoders at once. Main thread only.

#include "app/models/message.h"
#include "app/state/sessions/session_queue.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// What the poster queue needs of the media road.
struct PosterHooks {
    // Makes and seals the poster of a stored video, unless
    // "<media path>.poster.enc" exists.
    std::function<QCoro::Task<>(Message)> makePoster;
};

class VideoPosters {
public:
    // The largest wire poster: it travels inside the media descriptor.
    static constexpr qsizetype kWireMaxBytes = 24'576;
    struct Step {
        int maxWidth;
        int quality;
    };
    // Tried in order; the first JPEG within kWireMaxBytes is the poster.
    static constexpr std::array<Step, 4> kLadder { { { 320, 55 }, { 320, 40 }, { 240, 40 }, { 160, 35 } } };

    explicit VideoPosters(PosterHooks hooks);

    // The standard base64 text of the first ladder step's JPEG that fits: a
    // frame wider than the step is scaled down to its width, a narrower one
    // kept. None when the frame cannot be decoded or no step fits. Decoding
    // and encoding run on the worker pool. Never fails.
    static QCoro::Task<std::optional<QString>> wirePosterFrom(QByteArray frame);

    // Queues the poster job of a stored, non-view-once video the first time
    // its media path is asked for in this run; completes when that job has
    // run (its failure is logged), or at once when nothing was queued.
    QCoro::Task<> ensureVideoPoster(Message message);

private:
    PosterHooks m_hooks;
    // Shared with the waiting jobs, which may outlive this family.
    std::shared_ptr<SessionQueue> m_queue = std::make_shared<SessionQueue>();
    QSet<QString> m_queuedPaths;
};

} // namespace velkani
