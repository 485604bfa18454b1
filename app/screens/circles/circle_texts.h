#pragma once

// The circles screens' wording and name rules: the count label, the preview
// of a circle's chats, the name editor's refusals and the delete question.
// Each sentence comes back translated, ready to show.

#include "app/models/circle_def.h"

#include <QString>

#include <optional>

namespace velkani {

class AppState;

// The most user-perceived characters a circle name may have.
inline constexpr int kCircleNameMax = 10;

// User-perceived characters: an emoji or an accented letter counts once.
int graphemeCount(const QString& text);
// "Empty", "1 :Handle" or "<n> :Handles".
QString circleCountLabel(qsizetype n);
// The first three chats of the circle by contact display, and " +<rest>".
QString circlePreview(const AppState& state, const QString& circleId);
// Why `name` cannot name a circle, or none; `renamingId` is the circle
// being renamed, which never clashes with itself.
std::optional<QString> circleNameRefusal(const AppState& state, const QString& name, const QString& renamingId = {});
// The delete question's body for a circle of `n` chats.
QString circleDeleteBody(qsizetype n);

} // namespace velkani
