/*
 * Reads and writes the Echo data of a group and brings typed handles into one standard form. The
 * stored and sent forms share one builder, so they differ only in "v".
 */
#include "app/models/echo_meta.h"

#include "app/models/json_read.h"

#include <QRegularExpression>

namespace velkani {

EchoMeta::EchoMeta(QString handle, QString key, QStringList topics, std::optional<QString> via)
    : m_handle(std::move(handle)), m_key(std::move(key)), m_topics(std::move(topics)), m_via(std::move(via))
{
}

std::optional<EchoMeta> EchoMeta::fromJson(const Json& value)
{
    const auto hd = jsonread::text(jsonread::member(value, "hd"));
    const auto k = jsonread::text(jsonread::member(value, "k"));
    // Handle and key are both required; a missing or empty one rejects the whole value, while a
    // bad topic item is merely skipped.
    if (!hd || hd->isEmpty() || !k || k->isEmpty())
        return std::nullopt;
    QStringList topics;
    if (const Json* tp = jsonread::member(value, "tp"); tp && tp->is_array()) {
        for (const Json& item : *tp) {
            if (item.is_string())
                topics.append(qstr(item.get_ref<const std::string&>()));
        }
    }
    return EchoMeta(*hd, *k, topics, jsonread::text(jsonread::member(value, "v")));
}

Json EchoMeta::form(bool withVia) const
{
    Json j = Json::object();
    j["hd"] = m_handle;
    j["k"] = m_key;
    // "v" is local to the device, so `toWire` turns it off even when it is set.
    if (withVia && m_via)
        j["v"] = *m_via;
    if (!m_topics.isEmpty()) {
        Json tp = Json::array();
        for (const QString& t : m_topics)
            tp.push_back(t);
        j["tp"] = std::move(tp);
    }
    return j;
}

Json EchoMeta::toJson() const
{
    return form(true);
}

Json EchoMeta::toWire() const
{
    return form(false);
}

std::optional<QString> EchoMeta::normalizeHandle(const QString& input)
{
    // Matched after lower-casing, so capitals are accepted on input: " ::My_Room " becomes
    // "my_room".
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9_]{3,24}$"));
    QString s = input.trimmed().toLower();
    qsizetype colons = 0;
    while (colons < s.size() && s.at(colons) == u':')
        ++colons;
    // Blanks are trimmed before the colons go and not again, so ": room" keeps its inner blank and
    // is rejected.
    s.remove(0, colons);
    if (!valid.match(s).hasMatch())
        return std::nullopt;
    return s;
}

} // namespace velkani
