/*
 * Turns a renderer's frame size and rotation into the size as seen, and decides from it whether
 * wide content is turned.
 */
#include "app/screens/calls/screen_share_rules.h"

namespace velkani {

std::optional<QSizeF> ScreenShareRules::contentSize(int width, int height, int rotation)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // C++ keeps the sign of a remainder, so 360 is added and the remainder taken again: -90
    // becomes 270, and 450 becomes 90.
    const int turn = ((rotation % 360) + 360) % 360;
    if (turn == 90 || turn == 270)
        return QSizeF(height, width);
    return QSizeF(width, height);
}

QSizeF ScreenShareRules::sizeOf(int width, int height, int rotation)
{
    return contentSize(width, height, rotation).value_or(QSizeF());
}

bool ScreenShareRules::turns(int width, int height, int rotation, bool turnWide)
{
    return turnWide && isWide(contentSize(width, height, rotation));
}

} // namespace velkani
