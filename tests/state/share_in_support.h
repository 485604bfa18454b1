#pragma once

// A share-in source fed by the test in place of the host's bridge: it lists
// the items it was given until they are acknowledged or discarded, as a
// host does, and records both.

#include "app/platform/share_in.h"

#include <QString>

#include <optional>

namespace velkani::test {

class FedShareIn final : public ShareInSource {
public:
    QList<SharedItem> pending() override { return items; }
    std::optional<QString> readError() const override { return error; }
    void ack(const QStringList& ids) override
    {
        acked += ids;
        drop(ids);
    }
    void discard(const QStringList& ids) override
    {
        discarded += ids;
        drop(ids);
    }

    QList<SharedItem> items;
    std::optional<QString> error;
    QStringList acked;
    QStringList discarded;

private:
    void drop(const QStringList& ids)
    {
        items.removeIf([&ids](const SharedItem& item) { return ids.contains(item.id); });
    }
};

inline SharedItem sharedFile(const QString& id, const QString& batch, const QString& path, const QString& mime,
    std::optional<QString> caption = std::nullopt)
{
    SharedItem item;
    item.id = id;
    item.batch = batch;
    item.path = path;
    item.mime = mime;
    item.name = path.section(u'/', -1);
    item.caption = std::move(caption);
    return item;
}

inline SharedItem sharedText(const QString& id, const QString& text)
{
    SharedItem item;
    item.id = id;
    item.text = text;
    item.mime = QStringLiteral("text/plain");
    return item;
}

} // namespace velkani::test
