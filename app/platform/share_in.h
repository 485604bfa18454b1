#pragma once

// Items other apps share into the app, waiting until the user picks where to
// send them. Only phone hosts serve the share-in channel; on this host the
// queue stays empty, but its rules run on every poll all the same.

#include "channels/encodable_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velkani {

// One shared item (immutable).
struct SharedItem {
    QString id;
    QString batch; // items with the same batch go out together
    std::optional<QString> text;
    std::optional<QString> path; // a local file
    QString mime = QStringLiteral("application/octet-stream");
    QString name = QStringLiteral("shared");
    qint64 size = 0;
    std::optional<QString> caption;

    // Every present entry in its text form; a size that is no number is 0.
    static SharedItem fromMap(const channels::EncodableMap& map);
    // A picture or video with a file.
    bool isMedia() const;

    bool operator==(const SharedItem&) const = default;
};

// How one batch goes out.
struct ShareInBatchPlan {
    QList<SharedItem> album; // two or more media items, or none
    QList<SharedItem> singles; // sent one by one
    QString caption;

    bool operator==(const ShareInBatchPlan&) const = default;
};

// What sending the queue achieved.
struct ShareInOutcome {
    int sent = 0;
    int failed = 0;
    std::optional<QString> notice; // the first problem worth telling

    bool operator==(const ShareInOutcome&) const = default;
};

// The bridge to the host's share-in side, which this host does not have.
class ShareIn {
public:
    // Nothing is ever pending on this host.
    static QList<SharedItem> pending() { return {}; }
    static void ack(const QStringList&) { }
    static void discard(const QStringList&) { }

    // The type name of the last failed read; cleared by a good one.
    static inline std::optional<QString> readError;
    // Runs when the host reports a change of its pending items.
    static inline std::function<void()> onChanged;
};

class ShareInQueue {
public:
    // Follows the host's pending list: drops what it no longer holds, appends
    // what is new (never an empty or repeated id). Answers whether the
    // sequence of queued ids changed.
    bool absorb(const QList<SharedItem>& incoming);
    void remove(const QStringList& ids);

    QList<SharedItem> items() const { return m_items; }
    bool isNotEmpty() const { return !m_items.isEmpty(); }

    // One plan per batch (an item without a batch is its own), in the order
    // of each batch's first item.
    QList<ShareInBatchPlan> plan() const;
    static ShareInBatchPlan planFor(const QList<SharedItem>& items);

private:
    QList<SharedItem> m_items;
};

} // namespace velkani
