#pragma once

// Runs a settings card's setter to its end: a failed save is logged under
// `what` rather than lost in a task nobody awaits.

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

QCoro::Task<> awaitSettingSave(QCoro::Task<> save, QString what);

} // namespace velkani
