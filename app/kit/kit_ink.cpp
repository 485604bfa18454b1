/*
 * Resolves notice and settings row colours from the current theme's palette for QML. Each getter
 * reads the palette afresh and ignores its int argument: a binding passes `revision` there only so
 * that it is evaluated again when the counter goes up. Notice colours go through VelkaniChrome,
 * while settings colours take the skin's own value or a fallback.
 */
#include "app/kit/kit_ink.h"

#include "app/theme/theme_qml.h"
#include "app/theme/velkani_chrome.h"

#include <QQmlEngine>

namespace velkani {

namespace {

struct NoticeParts {
    SurfacePart fill;
    SurfacePart text;
};

NoticeParts noticeParts(const QString& kind)
{
    if (kind == u"success")
        return { SurfacePart::successFill, SurfacePart::successText };
    if (kind == u"error")
        return { SurfacePart::errorFill, SurfacePart::errorText };
    return { SurfacePart::infoFill, SurfacePart::infoText };
}

const ThemePalette& palette()
{
    return ThemeQml::instance()->current().tokens.palette;
}

QColor skinOr(SurfacePart part, const QColor& fallback)
{
    const auto set = palette().surfaces[part];
    return set ? qcolour(*set) : fallback;
}

} // namespace

KitInk::KitInk()
{
    connect(ThemeQml::instance(), &ThemeQml::choiceChanged, this, [this] {
        // Raised before the signal, so that bindings woken by it read the new number.
        ++m_revision;
        Q_EMIT revisionChanged();
    });
}

KitInk* KitInk::create(QQmlEngine*, QJSEngine*)
{
    static KitInk* ink = new KitInk;
    // The static pointer is handed out again on later calls, so the QML engine must not delete the
    // object, or the pointer would dangle.
    QQmlEngine::setObjectOwnership(ink, QQmlEngine::CppOwnership);
    return ink;
}

QColor KitInk::noticeFill(const QString& kind, int) const
{
    return qcolour(VelkaniChrome::noticeFill(palette(), noticeParts(kind).fill));
}

QColor KitInk::noticeInk(const QString& kind, int) const
{
    const NoticeParts parts = noticeParts(kind);
    return qcolour(VelkaniChrome::noticeInk(palette(), parts.fill, parts.text));
}

bool KitInk::noticeFillSet(const QString& kind, int) const
{
    return palette().surfaces[noticeParts(kind).fill].has_value();
}

QColor KitInk::settingsIcon(int) const
{
    return skinOr(SurfacePart::settingsIcon, qcolour(colour::kTransparent));
}

QColor KitInk::settingsTitle(const QColor& fallback, int) const
{
    return skinOr(SurfacePart::settingsTitle, fallback);
}

QColor KitInk::settingsText(const QColor& fallback, int) const
{
    return skinOr(SurfacePart::settingsText, fallback);
}

QColor KitInk::settingsArrow(const QColor& fallback, int) const
{
    return skinOr(SurfacePart::settingsArrow, fallback);
}

} // namespace velkani
