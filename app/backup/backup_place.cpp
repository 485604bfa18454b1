/*
 * Turns backup places and their last outcomes into JSON text and back, and words the two lines
 * shown for a place. Reading parses through LenientJson and then tests the type of a value before
 * using it, so a bad one ends as a skipped entry, an absent field or an empty result. Title and
 * detail are worked out from the kind and settings on each call. Outcomes are keyed by place id
 * but read apart from the places, and nothing here matches the two.
 */
#include "app/backup/backup_place.h"

#include "app/backup/backup_texts.h"
#include "app/backup/lenient_json.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool isSyncedFolder(const QString& kind)
{
    return kind == u"icloud_folder" || kind == u"gdrive_folder" || kind == u"onedrive_folder"
        || kind == u"dropbox_folder";
}

// A place element as read, or none to skip it; throws nothing. `broken` is
// set when its settings make the whole list unreadable.
std::optional<BackupPlace> placeOf(const Json& item, bool& broken)
{
    if (!item.is_object())
        return std::nullopt;
    const auto id = item.find("id");
    const auto kind = item.find("kind");
    if (id == item.end() || !id->is_string() || kind == item.end() || !kind->is_string())
        return std::nullopt;
    // Only a literal false switches a place off; a missing "on", null, 0 or the text "false"
    // leaves it on.
    BackupPlace place { qstr(id->get<std::string>()), qstr(kind->get<std::string>()),
        item.value("on", Json()) != Json(false), {} };
    // A null "s" counts as absent and leaves the settings empty, while a list or a text there sets
    // `broken`.
    const auto settings = item.find("s");
    if (settings != item.end() && !settings->is_null()) {
        if (!settings->is_object()) {
            broken = true;
            return std::nullopt;
        }
        for (const auto& [key, value] : settings->items())
            place.settings[qstr(key)] = LenientJson::textOf(value);
    }
    return place;
}

std::optional<qint64> integerOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    // A number with a fraction part, such as 5.0, or a number in quotes gives none, the same as a
    // missing key.
    return it != object.end() && it->is_number_integer() ? std::optional<qint64>(it->get<qint64>()) : std::nullopt;
}

} // namespace

std::optional<QString> BackupPlace::s(const QString& key) const
{
    // An absent setting gives none and an empty one gives an empty text; the fallbacks in title()
    // replace only the absent one.
    const auto it = settings.find(key);
    return it == settings.end() ? std::nullopt : std::optional<QString>(it->second);
}

Json BackupPlace::toJson() const
{
    Json map = Json::object();
    for (const auto& [key, value] : settings)
        map[key.toStdString()] = value;
    return Json { { "id", id }, { "kind", kind }, { "on", on }, { "s", std::move(map) } };
}

QString BackupPlace::listToJson(const std::vector<BackupPlace>& places)
{
    // Starting from an array makes an empty list "[]" and not "null".
    Json list = Json::array();
    for (const BackupPlace& place : places)
        list.push_back(place.toJson());
    return qstr(list.dump());
}

std::vector<BackupPlace> BackupPlace::listFromJson(const std::optional<QString>& text)
{
    const Json list = LenientJson::parse(text);
    std::vector<BackupPlace> places;
    if (!list.is_array())
        return places;
    for (const Json& item : list) {
        bool broken = false;
        std::optional<BackupPlace> place = placeOf(item, broken);
        // One broken element also drops the places already gathered. Otherwise stored order is
        // kept, and elements that share an id all stay.
        if (broken)
            return {};
        if (place)
            places.push_back(std::move(*place));
    }
    return places;
}

QString BackupPlace::title() const
{
    const QString blank;
    const auto setting = [this](const QString& key, const QString& fallback) { return s(key).value_or(fallback); };
    // Any region other than "in", a missing one included, reads as Europe.
    if (kind == u"cloud")
        return BackupTexts::kCloudName.toString() + u" \u00b7 "_s
            + (s(u"region"_s) == u"in"_s ? u"India"_s : u"Europe"_s);
    if (kind == u"icloud")
        return BackupTexts::kICloudName.toString();
    if (kind == u"drive")
        return BackupTexts::kDriveName.toString();
    if (kind == u"folder")
        return u"This device"_s;
    if (isSyncedFolder(kind))
        return setting(u"label"_s, u"Synced folder"_s);
    if (kind == u"webdav") {
        // Only the host is shown, so a path or user name in the address stays out of the title. An
        // empty or malformed address is not valid and gives "Server".
        const QUrl url(setting(u"url"_s, blank), QUrl::StrictMode);
        return (url.isValid() ? url.host() : u"Server"_s) + u" \u00b7 WebDAV"_s;
    }
    if (kind == u"s3")
        return setting(u"bucket"_s, u"Bucket"_s) + u" \u00b7 S3"_s;
    if (kind == u"sftp")
        return setting(u"host"_s, u"Server"_s) + u" \u00b7 SFTP"_s;
    // Plain FTP shows only for the exact text "0"; a place without the setting reads as FTPS.
    if (kind == u"ftp")
        return setting(u"host"_s, u"Server"_s) + u" \u00b7 "_s + (s(u"tls"_s) == u"0"_s ? u"FTP"_s : u"FTPS"_s);
    if (kind == u"email")
        return u"Email \u00b7 "_s + setting(u"to"_s, blank);
    // A kind not handled above is shown by its stored text, so the place still has a title.
    return kind;
}

QString BackupPlace::detail() const
{
    const auto get = [this](const QString& key) { return s(key).value_or(QString()); };
    if (kind == u"folder" || isSyncedFolder(kind))
        return get(u"path"_s);
    if (kind == u"webdav")
        return get(u"url"_s);
    if (kind == u"s3") {
        const QString prefix = get(u"prefix"_s);
        return get(u"endpoint"_s) + (prefix.isEmpty() ? QString() : u" \u00b7 "_s + prefix);
    }
    // Trimming drops the space left by an empty folder: user "u", host "h", port "21" and no "dir"
    // give "u@h:21".
    if (kind == u"sftp" || kind == u"ftp")
        return (get(u"user"_s) + u'@' + get(u"host"_s) + u':' + get(u"port"_s) + u' ' + get(u"dir"_s)).trimmed();
    if (kind == u"email")
        return u"Through "_s + get(u"host"_s) + u" \u00b7 up to 18 MB"_s;
    if (kind == u"cloud")
        return u"Sealed on this device; stored under a name not linked to your account"_s;
    if (kind == u"icloud")
        return BackupTexts::kICloudPath.toString();
    if (kind == u"drive")
        return u"A \""_s + BackupTexts::kBackupsFolder.toString() + u"\" folder; Velkani sees only its own files"_s;
    return QString();
}

Json PlaceStatus::toJson() const
{
    // Made an object at once so that a status without fields is written as {}; a null would be
    // skipped by mapFromJson().
    Json map = Json::object();
    if (ok)
        map["ok"] = *ok;
    if (tried)
        map["try"] = *tried;
    if (err)
        map["err"] = *err;
    if (code)
        map["code"] = *code;
    if (size)
        map["size"] = *size;
    return map;
}

QString PlaceStatus::mapToJson(const std::map<QString, PlaceStatus>& statuses)
{
    Json map = Json::object();
    for (const auto& [id, status] : statuses)
        map[id.toStdString()] = status.toJson();
    return qstr(map.dump());
}

std::map<QString, PlaceStatus> PlaceStatus::mapFromJson(const std::optional<QString>& text)
{
    const Json map = LenientJson::parse(text);
    std::map<QString, PlaceStatus> statuses;
    if (!map.is_object())
        return statuses;
    for (const auto& [id, value] : map.items()) {
        if (!value.is_object())
            continue;
        // "ok" or "try" of the wrong type merely counts as absent here, unlike the three fields
        // below, whose wrong type discards the statuses of all places. A null counts as absent for
        // each of the five.
        PlaceStatus status { integerOf(value, "ok"), integerOf(value, "try"), {}, {}, {} };
        for (const char* key : { "err", "code" }) {
            const auto it = value.find(key);
            if (it == value.end() || it->is_null())
                continue;
            if (!it->is_string())
                return {};
            (key == std::string_view("err") ? status.err : status.code) = qstr(it->get<std::string>());
        }
        if (const auto size = value.find("size"); size != value.end() && !size->is_null()) {
            if (!size->is_number_integer())
                return {};
            status.size = size->get<qint64>();
        }
        statuses[qstr(id)] = std::move(status);
    }
    return statuses;
}

// Without an error text nothing is failing, and an error with no success on record is. Otherwise
// the times decide: ok 1000 and try 2000 is failing, ok 2000 and try 2000 is not, nor is an error
// with no "try".
bool PlaceStatus::failing() const
{
    if (!err)
        return false;
    if (!ok)
        return true;
    return tried && *tried > *ok;
}

} // namespace velkani
