#pragma once

// How a group member is named in group notices: "You" for the user, ":" and
// the member's handle when one is known, ":" and the nickname of the
// member's chat when there is one, else the first 6 characters of the id.

#include "app/models/conversation.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace velkani {

// The empty text for an empty id.
QString groupSenderLabel(const QString& account, const std::optional<QString>& me,
    const std::map<QString, QString>& handles, const QList<Conversation>& conversations);

} // namespace velkani
