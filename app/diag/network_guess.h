#pragma once

// Names the kind of network the machine is on, for the call engine's log.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace velkani {

// "none", "wifi", "cellular", "wifi+cellular", "other:<names>" or "unknown".
QCoro::Task<QString> currentNetworkGuess();

// The guess for a list of lower-case interface names without repeats.
QString networkGuessFor(const QStringList& names);

} // namespace velkani
