#pragma once

// The size rule of the desktop panels that stand in for sheets and settings
// pages: 720 by 640 px at most, 48 px less than the window when it is smaller.

#include <QSizeF>

namespace velkani {

// Width and maximum height of a panel in a window of `window` size.
QSizeF desktopPanelSize(QSizeF window);

} // namespace velkani
