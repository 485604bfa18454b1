#pragma once

#include <QString>

namespace velkani {

// A handle stored with the lower-case product prefix ("velkani:") is shown
// with the capitalised word ("Velkani:"); any other handle is unchanged.
QString displayHandle(const QString& handle);

} // namespace velkani
