/*
 * Turns window and column sizes into pixel sizes for the call screens, keeping no state, so the
 * same input gives the same size.
 */
#include "app/screens/calls/call_layout.h"

#include <algorithm>
#include <cmath>

namespace velkani {

int CallLayout::diameter(double windowHeight, bool big)
{
    if (windowHeight < kCompactBelowHeight)
        return big ? 64 : 46;
    return big ? 74 : 54;
}

int CallLayout::itemsIn(const QVariantList& rows)
{
    int count = 0;
    for (const QVariant& row : rows)
        for (const QVariant& place : row.toList())
            count += place.isValid() && !place.isNull() ? 1 : 0;
    return count;
}

bool CallLayout::fitsOneRow(int controls, double width)
{
    return controls >= 1 && width >= oneRowWidth(controls);
}

int CallLayout::reserve(double windowWidth, double windowHeight, int rows, int controls)
{
    if (rows < 1)
        return 0;
    // A card wide enough for one row counts as one row whatever the caller passed: 4 controls need
    // 84 * 4 + 46 = 382 px.
    if (controls > 0 && windowWidth >= oneRowWidth(controls))
        rows = 1;
    // Two rows in a window 800 px high: 2 * (54 + 20) + 52 + 8 = 208.
    return rows * (diameter(windowHeight) + 20) + 52 + 8 * (rows - 1);
}

int CallLayout::avatarBox(double columnHeight)
{
    return std::clamp(int(std::floor(columnHeight * 0.28)), 150, 230);
}

} // namespace velkani
