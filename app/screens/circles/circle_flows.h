#pragma once

// The circle flows that several circle screens start: the name editor and
// the delete question. Each waits for its sheet and answers what happened;
// the state may be replaced meanwhile, so it is held by a guarded pointer.

#include "app/models/circle_def.h"

#include <QPointer>
#include <QQuickItem>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// The stored circle of that id.
std::optional<CircleDef> storedCircle(const AppState& state, const QString& id);
// "New circle", or "Rename circle" for `existing`: the circle as stored under
// the name given, or none when dismissed or the state went.
QCoro::Task<std::optional<CircleDef>> editCircleName(
    QPointer<QQuickItem> context, QPointer<AppState> state, std::optional<CircleDef> existing);
// Asks "Delete <name>?" and deletes on yes; true when deleted.
QCoro::Task<bool> confirmDeleteCircle(QPointer<QQuickItem> context, QPointer<AppState> state, CircleDef circle);

} // namespace velkani
