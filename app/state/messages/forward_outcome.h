#pragma once

// What a forward sent and what it left behind, and why, so that the screens
// can name it; the forward itself shows nothing.

#include <QList>
#include <QString>

namespace velkani {

enum class ForwardLeftReason {
    deleted,
    // The sender refused forwarding (permission bit 2).
    forwardRefused,
    // Media without a sealed copy on this device.
    notLocal,
    // A view-once member of an album.
    viewOnce,
    // Locations, polls and payments are never forwarded.
    kindNotForwarded,
    // A blank text, a contact card or expression reference that does not
    // read back, or an expression showing the original sender's own face.
    nothingToSend,
    // Reading, copying or sending failed, or the send road refused it.
    failed,
};

struct ForwardLeft {
    // The local id of the source message.
    QString messageId;
    ForwardLeftReason reason = ForwardLeftReason::failed;

    bool operator==(const ForwardLeft&) const = default;
};

struct ForwardOutcome {
    // Items handed to a send road (an album's items each count).
    int sent = 0;
    QList<ForwardLeft> left;

    void leave(const QString& messageId, ForwardLeftReason reason) { left.append({ messageId, reason }); }
    void add(const ForwardOutcome& other)
    {
        sent += other.sent;
        left.append(other.left);
    }
};

} // namespace velkani
