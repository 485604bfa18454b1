/*
 * Limits each side of a panel separately, never below zero.
 */
#include "app/kit/sheets/panel_size.h"

#include <algorithm>

namespace velkani {

namespace {
constexpr double kMaxWidth = 720;
constexpr double kMaxHeight = 640;
constexpr double kWindowMargin = 48;
} // namespace

QSizeF desktopPanelSize(QSizeF window)
{
    // An 800 by 600 window gives 720 by 552.
    return { std::max(0.0, std::min(kMaxWidth, window.width() - kWindowMargin)),
        std::max(0.0, std::min(kMaxHeight, window.height() - kWindowMargin)) };
}

} // namespace velkani
