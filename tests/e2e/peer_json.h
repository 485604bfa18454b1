#pragma once

// The pieces of a peer program's answers that every kind of request shares.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani::test {

inline Json failure(const QString& why)
{
    return Json { { "error", why.toStdString() } };
}

inline Json optionalText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json();
}

// "sending", "sent", "delivered" or "read".
inline std::string statusName(MessageStatus status)
{
    return toString(status).section(u'.', 1).toStdString();
}

} // namespace velkani::test
