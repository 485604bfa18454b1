#pragma once

// One backup place the user set up (its id, kind, whether backups go to it
// and the kind's settings, every value text) and the last outcome of
// backups to it. Passwords and keys are never part of a place: they live in
// the secure store under the place's id. The lists read from their stored
// JSON never fail.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

struct BackupPlace {
    // "p" and 6 base-36 digits.
    QString id;
    QString kind;
    bool on = true;
    std::map<QString, QString> settings;

    // The setting `key`, or none.
    std::optional<QString> s(const QString& key) const;

    Json toJson() const;
    static QString listToJson(const std::vector<BackupPlace>& places);
    // Elements that are no object or lack a text "id" or "kind" are skipped;
    // an element whose "s" is present but no object empties the whole list.
    static std::vector<BackupPlace> listFromJson(const std::optional<QString>& text);

    // The two lines every backup screen shows for the place.
    QString title() const;
    QString detail() const;
};

struct PlaceStatus {
    // Milliseconds since the epoch.
    std::optional<qint64> ok;
    std::optional<qint64> tried;
    // The user's sentence and the code of the last failure.
    std::optional<QString> err;
    std::optional<QString> code;
    // Bytes sent by the last success.
    std::optional<qint64> size;

    bool operator==(const PlaceStatus&) const = default;

    // Only the fields present, keys in the order "ok", "try", "err", "code", "size".
    Json toJson() const;
    static QString mapToJson(const std::map<QString, PlaceStatus>& statuses);
    // Non-object entries are skipped; an "err", "code" or "size" of the wrong
    // type empties the whole map.
    static std::map<QString, PlaceStatus> mapFromJson(const std::optional<QString>& text);

    // A failure that no later success has followed.
    bool failing() const;
};

} // namespace velkani
