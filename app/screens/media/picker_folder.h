#pragma once

// Where the system's file pickers open: the user's Pictures folder, or the
// home folder when there is none; never the folder the app was started in.

#include <QUrl>

namespace velkani {

QUrl pickerStartFolder();

} // namespace velkani
