#pragma once

// What a forward sent and what it left behind, and why, so that the screens
// can name it; the forward itself shows nothing.

#include <QList>
#include <QString>

namespace velkani {

enum class ForwardLeftReason {
    deleted,
    forwardRefused,
    notLocal,
    viewOnce,
    kindNotForwarded,
    failed,
};

struct ForwardLeft {
    QString messageId;
    ForwardLeftReason reason = ForwardLeftReason::failed;
};

struct ForwardOutcome {
    // Items handed to a send road.
    int sent = 0;
    QList<ForwardLeft> left;
};

} // namespace velkani
