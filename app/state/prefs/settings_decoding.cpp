/*
 * Turns stored setting texts into lists, sets and maps without trusting their shape. The JSON
 * decoders go through parsed(), which makes absent and malformed text a JSON null, so one test for
 * object or array covers every bad input. Decoders that answer an optional keep "nothing usable"
 * apart from a valid but empty list; the others answer an empty value for both.
 */
#include "app/state/prefs/settings_decoding.h"

#include "app/state/prefs/settings_values.h"
#include "app/util/json_parse.h"

namespace velkani {

namespace {

Json parsed(const std::optional<QString>& text)
{
    if (!text)
        return Json(nullptr);
    Json value = parseJson(*text);
    // A discarded value is how the JSON library reports a failed parse without throwing.
    return value.is_discarded() ? Json(nullptr) : value;
}

QString textOf(const Json& value)
{
    // Text comes out without its quotes, anything else as its JSON form: 42 gives "42" and true
    // gives "true".
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace

QStringList SettingsDecoding::commaList(const std::optional<QString>& text)
{
    if (!text)
        return {};
    // "a,,b," gives "a" and "b". Spaces are kept, so "a, b" gives "a" and " b".
    return text->split(u',', Qt::SkipEmptyParts);
}

QStringList SettingsDecoding::quickActions(const std::optional<QString>& text)
{
    // Only the exact text "none" counts; "none,copy" is read as a list of two names.
    if (!text || *text == u"none")
        return {};
    return commaList(text);
}

QString SettingsDecoding::doubleTap(const std::optional<QString>& text)
{
    // An absent text equals none of these, so the value is only read when there is one.
    if (text == u"off" || text == u"copy" || text == u"share")
        return *text;
    return QStringLiteral("forward");
}

std::optional<QSet<QString>> SettingsDecoding::idSet(const std::optional<QString>& text)
{
    const Json list = parsed(text);
    if (!list.is_array())
        return std::nullopt;
    // Items that share a text form merge: [7, "7"] gives the single id "7". An empty list gives an
    // empty set, not none.
    QSet<QString> ids;
    for (const Json& item : list)
        ids.insert(textOf(item));
    return ids;
}

std::optional<QSet<QString>> SettingsDecoding::sealedAnnounced(const std::optional<QString>& text)
{
    const Json value = parsed(text);
    if (!value.is_object())
        return std::nullopt;
    const auto b = value.find("b");
    const auto to = value.find("to");
    // The tests run left to right, so each member is known to exist before it is read. A "b" of
    // 396, or of 397.0, which is not an integer in JSON terms, gives none.
    if (b == value.end() || !b->is_number_integer() || b->get<qint64>() != kSealedAnnounceVersion || to == value.end()
        || !to->is_array())
        return std::nullopt;
    QSet<QString> ids;
    for (const Json& item : *to)
        ids.insert(textOf(item));
    return ids;
}

std::map<QString, Json> SettingsDecoding::objectMap(const std::optional<QString>& text, bool stopAtOther)
{
    std::map<QString, Json> out;
    const Json value = parsed(text);
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // For {"a": {}, "b": 1, "c": {}} the result is "a" alone with stopAtOther, and "a" and "c"
        // without it.
        if (!it->is_object()) {
            if (stopAtOther)
                break;
            continue;
        }
        out[QString::fromStdString(it.key())] = *it;
    }
    return out;
}

std::map<QString, QString> SettingsDecoding::textMembers(const std::optional<QString>& text)
{
    std::map<QString, QString> out;
    const Json value = parsed(text);
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_string())
            out[QString::fromStdString(it.key())] = textOf(*it);
    }
    return out;
}

std::map<QString, Json> SettingsDecoding::deviceLists(const std::optional<QString>& text)
{
    std::map<QString, Json> out;
    const Json value = parsed(text);
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_array())
            continue;
        // A peer whose list holds no object stays in the map with an empty array: {"p": [{}, 5],
        // "q": [3]} gives one device for "p" and none for "q".
        Json devices = Json::array();
        for (const Json& device : *it) {
            if (device.is_object())
                devices.push_back(device);
        }
        out[QString::fromStdString(it.key())] = std::move(devices);
    }
    return out;
}

std::map<QString, qint64> SettingsDecoding::counts(const std::optional<QString>& text)
{
    std::map<QString, qint64> out;
    const Json value = parsed(text);
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // {"a": 2.9, "b": "x", "c": 4} gives only "a", as 2: fractions are cut off, and "b" ends
        // the reading before "c". A boolean is not a number here and ends it too.
        if (!it->is_number())
            break;
        out[QString::fromStdString(it.key())] = it->get<qint64>();
    }
    return out;
}

QStringList SettingsDecoding::textList(const std::optional<QString>& text)
{
    QStringList out;
    const Json list = parsed(text);
    if (!list.is_array())
        return out;
    for (const Json& item : list) {
        // Trimming serves only the test: [" a ", "  ", 3] gives " a " with its spaces. Order and
        // repeats are kept.
        if (item.is_string() && !textOf(item).trimmed().isEmpty())
            out.append(textOf(item));
    }
    return out;
}

std::optional<QSet<QString>> SettingsDecoding::avatarSent(const std::optional<QString>& text, const QString& stamp)
{
    const Json value = parsed(text);
    if (!value.is_object())
        return std::nullopt;
    const auto s = value.find("s");
    const auto p = value.find("p");
    // The stamp must match exactly, so a list kept for another picture or status is not applied to
    // the present one.
    if (s == value.end() || !s->is_string() || textOf(*s) != stamp || p == value.end() || !p->is_array())
        return std::nullopt;
    QSet<QString> peers;
    for (const Json& item : *p) {
        // Unlike idSet, items that are not text are dropped rather than converted.
        if (item.is_string())
            peers.insert(textOf(item));
    }
    return peers;
}

QString SettingsDecoding::profileStamp(const std::optional<QString>& picture, const std::optional<QString>& status)
{
    // Absent and empty parts give the same stamp: with neither picture nor status it is "|".
    return picture.value_or(QString()) + u'|' + status.value_or(QString());
}

} // namespace velkani
