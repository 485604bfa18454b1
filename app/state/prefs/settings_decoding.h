#pragma once

// Decoders of stored setting texts that have more shape than a flag or an
// integer (whose kinds are in app/data/setting_kinds.h). Each is defensive:
// a text that is not valid JSON, or not of the expected shape, gives none or
// an empty value, and the caller keeps its default.

#include "app/util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace velkani {

class SettingsDecoding {
public:
    // The value written by the sealed-key announcer; any other leaves the
    // announced set empty so the announcements are made again.
    static constexpr int kSealedAnnounceVersion = 397;

    // Items between "," with empty ones dropped.
    static QStringList commaList(const std::optional<QString>& text);
    // Absent, empty and "none" all give the empty list.
    static QStringList quickActions(const std::optional<QString>& text);
    // "off", "forward", "copy" or "share"; anything else is "forward".
    static QString doubleTap(const std::optional<QString>& text);
    // A JSON list as a set of text (items in their text form); none otherwise.
    static std::optional<QSet<QString>> idSet(const std::optional<QString>& text);
    // {"b": 397, "to": list}: the "to" set; none for any other value.
    static std::optional<QSet<QString>> sealedAnnounced(const std::optional<QString>& text);
    // A JSON object's members whose value is an object; with `stopAtOther`
    // another member ends the reading (earlier ones stay), else it is skipped.
    static std::map<QString, Json> objectMap(const std::optional<QString>& text, bool stopAtOther);
    // A JSON object's text members; other members are skipped.
    static std::map<QString, QString> textMembers(const std::optional<QString>& text);
    // Peers' device lists: list members whose items are objects, keeping those.
    static std::map<QString, Json> deviceLists(const std::optional<QString>& text);
    // A JSON object's number members as integers; reading stops at another.
    static std::map<QString, qint64> counts(const std::optional<QString>& text);
    // A JSON list's text items whose trimmed form is not empty, untrimmed.
    static QStringList textList(const std::optional<QString>& text);
    // {"s": stamp, "p": list}: the text items of "p" when "s" equals `stamp`.
    static std::optional<QSet<QString>> avatarSent(const std::optional<QString>& text, const QString& stamp);
    // The profile stamp: picture path, "|", status text (missing parts empty).
    static QString profileStamp(const std::optional<QString>& picture, const std::optional<QString>& status);
};

} // namespace velkani
