#pragma once

// The prompt validator that keeps the names reserved for the official
// account out of what users name: contacts, Focus collections, groups,
// Echo titles.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velkani {

using PromptValidator = std::function<QCoro::Task<std::optional<QString>>(QString)>;

// The refusal for the trimmed `text`, or none when the name may be used;
// `what` names the thing being named ("group name").
std::optional<QString> reservedNameRefusal(const QString& what, const QString& text);
// The same check as a validator for `velkaniPrompt`.
PromptValidator reservedNameCheck(QString what);

} // namespace velkani
