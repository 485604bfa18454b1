#pragma once

// Reads the few values the HTTP places need out of XML answers, matching
// elements by local name whatever their namespace or prefix.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

// The text of the first element named `name`, or none.
std::optional<QString> xmlFirstText(const QByteArray& xml, const QString& name);

// For every element named `record`: the text of the first element inside it
// named each of `fields` (fields not found are left out).
std::vector<std::map<QString, QString>> xmlRecords(
    const QByteArray& xml, const QString& record, const QStringList& fields);

} // namespace velkani
