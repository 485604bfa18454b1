#pragma once

// CircleDef: a user-defined circle of chats. The circles are stored as one
// JSON object keyed by circle id; `ds`, `pr` and `mu` are kept as given.

#include "app/util/json.h"

#include <QString>

namespace velkani {

class CircleDef {
public:
    CircleDef(QString id, QString name, qint64 ds = 0, bool pr = false, bool mu = false)
        : m_id(std::move(id)), m_name(std::move(name)), m_ds(ds), m_pr(pr), m_mu(mu)
    {
    }

    // "n" as text (any value turned into its text form), "ds" a truncated
    // number or 0, "pr" and "mu" true only for the boolean true. Never throws.
    static CircleDef fromJson(const QString& id, const Json& map);
    // "n" always; "ds" when above 0; "pr" and "mu" only when true.
    Json toJson() const;

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    qint64 ds() const { return m_ds; }
    bool pr() const { return m_pr; }
    bool mu() const { return m_mu; }

    bool operator==(const CircleDef&) const = default;

private:
    QString m_id;
    QString m_name;
    qint64 m_ds;
    bool m_pr;
    bool m_mu;
};

} // namespace velkani
