/*
 * Assembles a whole theme from one palette, leaving colour decisions for menus, dialogs, sheets
 * and tooltips to VelkaniChrome and the tokens to VelkaniTokens. A stored choice runs through this
 * twice, for light and dark, and the chat skin is laid over each finished result.
 */
#include "app/theme/velkani_theme.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace velkani {
namespace {

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // An easing spline has to end at (1, 1), so only the two control points vary.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

double interval(double t, double begin, double end)
{
    // Maps a slice of the progress to 0..1 and holds it outside: 0.775 in 0.55..1.0 gives 0.5. The
    // bounds must differ, or this divides by zero.
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

} // namespace

Argb ThemeData::textColour(TextRole role) const
{
    switch (role) {
    case TextRole::displayLarge:
    case TextRole::displayMedium:
    case TextRole::displaySmall:
    case TextRole::headlineLarge:
    case TextRole::headlineMedium:
    case TextRole::bodySmall:
        return displayText;
    default:
        return bodyText;
    }
}

ThemeData VelkaniTheme::from(const ThemePalette& p)
{
    using C = VelkaniChrome;
    ThemeData t;
    t.scheme = { p.dark, p.brand, p.onBrand, p.brand, p.onBrand, p.danger, colour::kWhite, p.surface, p.ink };
    t.appBar.iconColour = p.ink;
    t.appBar.title = { p.ink, 19, 700, -0.2, 0 };
    t.appBar.darkStatusIcons = p.isLight();
    t.menu = { C::menuFill(p), C::menuShape(p), { C::menuInk(p), 14, 600, 0, 0 } };
    // The barrier 0xCC000000 is black at 204/255, or 80 % opacity.
    t.dialog = { C::fill(p), C::panelShape(p), { C::popupTitle(p), 18, 800, 0, 0 },
        { C::popupText(p), 14.5, 400, 0, 1.45 }, 0xCC000000, 560 };
    t.sheet = { C::fill(p), C::sheetShape(p), 0xCC000000 };
    t.tooltip = { C::tipBox(p), { p.ink, 12.5, 600, 0, 0 } };
    t.divider = p.border;
    t.card = p.surface;
    t.displayText = p.ink;
    t.bodyText = p.ink2;
    t.tokens = VelkaniTokens::fromPalette(p);
    return t;
}

std::pair<ThemeData, ThemeData> VelkaniTheme::forChoice(
    const QString& themeId, const SurfaceSkin& surfaces, const ChatSkin& chat)
{
    const AppThemeSpec& spec = themeById(themeId);
    // The surface skin must go in before from(), which reads the coloured parts out of the
    // palette.
    return { withChatSkin(from(spec.light.withSurfaces(surfaces)), chat),
        withChatSkin(from(spec.dark.withSurfaces(surfaces)), chat) };
}

double fadeThroughOpacity(double forward, double covered)
{
    static const QEasingCurve easeOut = cubic(0.0, 0.0, 0.58, 1.0);
    static const QEasingCurve easeIn = cubic(0.42, 0.0, 1.0, 1.0);
    // A page appears only after 0.55 and a covered one is gone by 0.45, so with both animations in
    // step neither shows in between and the two never overlap.
    const double in = easeOut.valueForProgress(interval(forward, 0.55, 1.0));
    const double out = 1.0 - easeIn.valueForProgress(interval(covered, 0.0, 0.45));
    return in * out;
}

} // namespace velkani
