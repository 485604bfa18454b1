#pragma once

// The Data tab's lists, collected on every build: the loaded messages of the
// chats first, then the stored indexes, each message once (a loaded message
// wins over its index entry); Focus copies only while scoped to one chat;
// deleted, view-once, file-less and sticker items out; each list newest
// first.

#include "app/screens/data/hub_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velkani {

class AppState;

struct DataLists {
    QList<HubItem> media;
    QList<HubItem> docs;
    QList<HubItem> voice;
    QList<HubItem> links;
};

// A sticker: the sticker kind, or "image/webp" named "sticker.webp" (both in
// any case).
bool isDataSticker(const Message& message);

// Sorts one collector's offers into the sections.
class DataCollector {
public:
    // `names`: the display name of each chat by contact id; `query`: trimmed,
    // lower case, empty for none.
    DataCollector(bool scoped, QString query, const QHash<QString, QString>& names);

    void take(const Message& message, const Contact& contact);
    void takeLink(const Message& message, const Contact& contact);
    // The lists, newest first.
    DataLists finish();

private:
    bool matches(const QString& contactId, std::initializer_list<QString> fields) const;

    bool m_scoped;
    QString m_query;
    const QHash<QString, QString>& m_names;
    QSet<QString> m_seen;
    QSet<QString> m_seenLinks;
    DataLists m_lists;
};

// Collects over the state's chats (all but the demonstration ones, or only
// the scoped one) and the indexes that have loaded.
DataLists collectData(AppState& state, const std::optional<QString>& scope, const QString& search,
    const std::optional<QList<HubItem>>& mediaIndex, const std::optional<QList<HubItem>>& linkIndex);

} // namespace velkani
