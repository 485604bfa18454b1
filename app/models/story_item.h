#pragma once

// StoryItem: one Flash (story) as read from the stories table.

#include "app/util/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

struct StoryItem {
    QString id;
    // The author's account id; empty for this account's own stories.
    QString author;
    bool mine = false;
    QString kind = QStringLiteral("text");
    std::optional<QString> body;
    std::optional<QString> blobId;
    std::optional<QString> blobKey;
    std::optional<QString> contentType;
    // Posting and removal times, ms since the epoch.
    qint64 ts = 0;
    qint64 expires = 0;
    bool viewed = false;
    QStringList viewers;
    QMap<QString, QString> reactions;
    QStringList repliers;

    // `row` maps column names to values, JSON null for SQL NULL. Id lists
    // are comma-separated texts; reactions a JSON object text of texts.
    // Never throws: what does not read takes its default.
    static StoryItem fromRow(const Json& row);

    bool operator==(const StoryItem&) const = default;
};

} // namespace velkani
