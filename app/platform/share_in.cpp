/*
 * Turns host maps into shared items, queues them in order of arrival and groups them into plans
 * for sending. absorb brings the queue in line with each polled list, remove takes out ids, and
 * plan reads the queue without changing it. The id identifies an item throughout: two items with
 * the same id count as one.
 */
#include "app/platform/share_in.h"

#include "app/platform/host_call.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableValue;

SharedItem SharedItem::fromMap(const channels::EncodableMap& map)
{
    SharedItem item;
    // Only a missing key gives none, which lets the defaults of mime and name stand. A present
    // entry of another kind is converted, so the number 42 becomes "42".
    auto text = [&map](QStringView key) -> std::optional<QString> {
        const EncodableValue* value = map.find(key);
        if (!value)
            return std::nullopt;
        return textOf(*value);
    };
    item.id = text(u"id").value_or(QString());
    item.batch = text(u"batch").value_or(QString());
    item.text = text(u"text");
    item.path = text(u"path");
    item.mime = text(u"mime").value_or(item.mime);
    item.name = text(u"name").value_or(item.name);
    item.caption = text(u"caption");
    if (const EncodableValue* size = map.find(u"size")) {
        // A fraction is cut: 10.9 becomes 10.
        if (const auto number = numberOf(*size))
            item.size = qint64(*number);
    }
    return item;
}

bool SharedItem::isMedia() const
{
    return path && (mime.startsWith(u"image/") || mime.startsWith(u"video/"));
}

namespace {

QStringList idsOf(const QList<SharedItem>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

bool ShareInQueue::absorb(const QList<SharedItem>& incoming)
{
    // With a and b queued and b, c, c incoming, a is dropped, b keeps its place and c is appended
    // once; the answer is true.
    const QStringList before = idsOf(m_items);
    const QStringList incomingIds = idsOf(incoming);
    const QSet<QString> wanted(incomingIds.begin(), incomingIds.end());
    m_items.removeIf([&wanted](const SharedItem& item) { return !wanted.contains(item.id); });

    const QStringList kept = idsOf(m_items);
    QSet<QString> queued(kept.begin(), kept.end());
    for (const auto& item : incoming) {
        // An item already queued keeps its earlier content, even when the incoming one with the
        // same id differs.
        if (item.id.isEmpty() || queued.contains(item.id))
            continue;
        // Recorded at once, so that a repeat later in the same list is skipped too.
        queued.insert(item.id);
        m_items.append(item);
    }
    // Compares ids and their order only.
    return idsOf(m_items) != before;
}

void ShareInQueue::remove(const QStringList& ids)
{
    const QSet<QString> gone(ids.begin(), ids.end());
    m_items.removeIf([&gone](const SharedItem& item) { return gone.contains(item.id); });
}

QList<ShareInBatchPlan> ShareInQueue::plan() const
{
    // The hash has no order of its own; this list keeps the order in which the keys first
    // appeared.
    QStringList order;
    QHash<QString, QList<SharedItem>> batches;
    for (const auto& item : m_items) {
        const QString key = item.batch.isEmpty() ? item.id : item.batch;
        if (!batches.contains(key))
            order.append(key);
        batches[key].append(item);
    }
    QList<ShareInBatchPlan> plans;
    for (const auto& key : order)
        plans.append(planFor(batches.value(key)));
    return plans;
}

ShareInBatchPlan ShareInQueue::planFor(const QList<SharedItem>& items)
{
    ShareInBatchPlan plan;
    QStringList captions;
    QList<SharedItem> media;
    QList<SharedItem> others;
    for (const auto& item : items) {
        if (item.caption && !item.caption->trimmed().isEmpty())
            captions.append(item.caption->trimmed());
        (item.isMedia() ? media : others).append(item);
    }
    plan.caption = captions.join(u'\n');
    // One media item makes no album: all items then go out singly in their original order.
    // Picture, text, video gives an album of picture and video, and the text as a single.
    if (media.size() < 2) {
        plan.singles = items;
    } else {
        plan.album = media;
        plan.singles = others;
    }
    return plan;
}

} // namespace velkani
