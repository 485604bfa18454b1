#pragma once

// Items other apps shared into the app, waiting for the user: the queue that
// follows the host's pending list, the items the user closed the sheet on
// (still queued, not offered again in this run), the items handled in this
// run (sent, refused or discarded; never queued again), and whether the
// sheet may open now. Both id sets live in memory only. Main thread only.

#include "app/models/conversation.h"
#include "app/platform/share_in.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class AppState;

class ShareInInbox {
public:
    // `notify` tells the screens of a change.
    ShareInInbox(AppState& state, std::function<void()> notify);

    // Reads the source's pending items into the queue, leaving out handled
    // ones; logs "share_in"/"pending" and notifies when the queue changed.
    void poll();
    void setSource(std::shared_ptr<ShareInSource> source);

    const ShareInQueue& queue() const { return m_queue; }
    // Some queued item is not closed.
    bool offered() const;
    // The first reason in order that keeps the queue from being offered, or
    // none (also with an empty queue).
    std::optional<QString> blockedBy() const;
    bool ready() const { return offered() && !blockedBy(); }

    void close(const QStringList& ids);
    // Every queued item handled and discarded at the source.
    void discardAll();
    // The sent and the refused items handled, gone from the queue, and
    // acknowledged or discarded at the source.
    void finish(const QStringList& done, const QStringList& refused);

    // A one-to-one chat with an account id that is no demonstration contact
    // and not the official account's.
    static bool isPickable(const Conversation& conversation);
    // From the chat list: the pickable chats and the groups that are neither
    // Echo groups nor ended, without those of blocked accounts.
    static QList<Conversation> targets(const AppState& state);

private:
    AppState& m_state;
    std::function<void()> m_notify;
    std::shared_ptr<ShareInSource> m_source;
    ShareInQueue m_queue;
    QSet<QString> m_closed;
    QSet<QString> m_handled;
};

} // namespace velkani
