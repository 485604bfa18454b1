#pragma once

// What a peer's one-to-one controls change beyond receipts, typing, sealing
// and message operations: whether the peer keeps my originals or protects
// its messages, calls (an offer the user blocks is answered busy), profile
// picture views, screenshots, the chat's disappearing timer, requests for my
// profile and face card (never answered to a pending request or a blocked
// account), stories, the peer's preview key, presence, shares and re-keying.
// Call controls go on to the call family; a fully blocked account's are
// dropped unanswered. Never throws. Main thread only.

#include "app/state/contacts/peer_stories.h"
#include "app/state/peers/peer_message_ops.h"
#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct PeersHooks;

class PeerControls {
public:
    explicit PeerControls(const PeersHooks& hooks);

    // Whether `op` is one of the controls apply() takes.
    static bool handles(const QString& op);
    // A control of the peer's connected conversation `conversationId`.
    QCoro::Task<> apply(QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs);

    PeerMessageOps& messageOps() { return m_messageOps; }

    // The account of the last peer that took a screenshot, until cleared.
    const std::optional<QString>& screenshotAlert() const { return m_screenshotAlert; }
    void clearScreenshotAlert();

private:
    QCoro::Task<> keepsOriginals(QString peer, Json ctl);
    void call(const QString& peer, Json ctl, std::optional<qint64> relayAtMs);
    QCoro::Task<> protects(QString peer, Json ctl);
    QCoro::Task<> viewedPicture(QString peer);
    void screenshot(const QString& peer);
    QCoro::Task<> disappear(QString conversationId, Json ctl);
    void profileRequest(const QString& peer);
    void faceRequest(const QString& peer);
    QCoro::Task<> previewKey(QString peer, Json ctl);

    const PeersHooks& m_hooks;
    PeerMessageOps m_messageOps;
    PeerStories m_stories;
    std::optional<QString> m_screenshotAlert;
};

} // namespace velkani
