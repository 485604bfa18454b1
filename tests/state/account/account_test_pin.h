#pragma once

#include <QString>

namespace velkani::test {

// The PIN the account tests sign up with.
inline const QString kPin = QStringLiteral("582914");

} // namespace velkani::test
