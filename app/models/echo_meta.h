#pragma once

// EchoMeta: what makes a group a private Echo channel: its handle, share
// key, topics and (device-local) the group it was attuned through.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

class EchoMeta {
public:
    EchoMeta(QString handle, QString key, QStringList topics = {}, std::optional<QString> via = std::nullopt);

    const QString& handle() const { return m_handle; }
    const QString& key() const { return m_key; }
    const QStringList& topics() const { return m_topics; }
    const std::optional<QString>& via() const { return m_via; }

    // None unless `value` is an object with non-empty texts "hd" and "k";
    // only the text items of a "tp" list count. Never throws.
    static std::optional<EchoMeta> fromJson(const Json& value);
    // The stored form: "hd", "k", "v" when set, "tp" when not empty.
    Json toJson() const;
    // The form sent to other members: as stored, but never "v".
    Json toWire() const;

    // Trimmed, lower-cased, leading colons removed; none unless the result
    // is 3 to 24 of a-z, 0-9 and "_".
    static std::optional<QString> normalizeHandle(const QString& input);

    bool operator==(const EchoMeta&) const = default;

private:
    Json form(bool withVia) const;

    QString m_handle;
    QString m_key;
    QStringList m_topics;
    std::optional<QString> m_via;
};

} // namespace velkani
