/*
 * Measures a colour against its background and words the warning when the contrast falls short.
 */
#include "app/screens/themes/theme_contrast.h"

#include "app/theme/bubble_colors.h"

namespace velkani {
namespace {

QString warning(const char* sentence, Argb colour, Argb on, double minimum)
{
    const double ratio = BubbleColors::contrast(colour, on);
    // The unrounded ratio is compared, and a ratio equal to the minimum passes: 4.5 gives no
    // warning, 4.46 does and is shown as 4.5.
    if (ratio >= minimum)
        return {};
    return QString::fromUtf8(sentence).arg(contrastFigure(ratio));
}

} // namespace

QString contrastFigure(double ratio)
{
    return QString::number(ratio, 'f', 1);
}

QString hardToReadHere(Argb colour, Argb readOn, double minimum)
{
    return warning("Hard to read here (%1:1)", colour, readOn, minimum);
}

QString hardToReadOnBubble(Argb colour, Argb fill, double minimum)
{
    return warning("Hard to read on this bubble (%1:1)", colour, fill, minimum);
}

} // namespace velkani
