#pragma once

// Runs a change whose failure the editor cannot show: it is logged under
// `action`, and what is already in memory stays.

#include <QCoro/QCoroTask>
#include <QString>

namespace velkani {

QCoro::Task<> runLogged(QCoro::Task<> change, QString action);

} // namespace velkani
