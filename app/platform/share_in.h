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

// Where the state reads shared items from and reports what became of them:
// the host's bridge (HostShareIn) unless the state is handed another.
class ShareInSource {
public:
    virtual ~ShareInSource() = default;
    virtual QList<SharedItem> pending() = 0;
    // The type name of the last failed read; none after a good one.
    virtual std::optional<QString> readError() const = 0;
    // Items sent: the host may let go of them.
    virtual void ack(const QStringList& ids) = 0;
    // Items refused or dropped by the user.
    virtual void discard(const QStringList& ids) = 0;
};

class HostShareIn final : public ShareInSource {
public:
    QList<SharedItem> pending() override { return ShareIn::pending(); }
    std::optional<QString> readError() const override { return ShareIn::readError; }
    void ack(const QStringList& ids) override { ShareIn::ack(ids); }
    void discard(const QStringList& ids) override { ShareIn::discard(ids); }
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
