/*
 * Feeds the chosen theme to QML. The setters of ThemeQml normalise their input, return early when
 * nothing changed, and otherwise store the choice and call rebuild. That derives the whole theme
 * again and pushes its pieces into the view objects, each of which signals only when its own data
 * differs. The getters of ChromeView compute their colours from the stored palette on each read,
 * so they have no cache to refresh.
 */
#include "app/theme/theme_qml.h"

#include <QJSEngine>

// Declared outside the namespace because the function has global scope; inside velkani this would
// declare a different function and fail to link.
void qml_register_types_Velkani_Theme();

namespace velkani {
namespace {

using C = VelkaniChrome;

// An edge without a colour becomes transparent, so QML gets a usable colour in either case.
Argb edgeOf(const ChromeEdge& edge)
{
    return edge.colour.value_or(colour::kTransparent);
}

} // namespace

void registerThemeQmlTypes()
{
    qml_register_types_Velkani_Theme();
}

// Comparing first keeps a rebuild that leaves these tokens alone from re-evaluating the bindings
// on them; the value is stored before the signal so that handlers read the new one.
void TokensView::set(const VelkaniTokens& tokens)
{
    if (tokens == m_t)
        return;
    m_t = tokens;
    Q_EMIT changed();
}

void ChromeView::set(const ThemePalette& palette)
{
    if (palette == m_p)
        return;
    m_p = palette;
    Q_EMIT changed();
}

QColor ChromeView::menuFill() const
{
    return qcolour(C::menuFill(m_p));
}
QColor ChromeView::menuInk() const
{
    return qcolour(C::menuInk(m_p));
}
QColor ChromeView::menuInk2() const
{
    return qcolour(C::menuInk2(m_p));
}
QColor ChromeView::popupFill() const
{
    return qcolour(C::fill(m_p));
}
QColor ChromeView::popupTitle() const
{
    return qcolour(C::popupTitle(m_p));
}
QColor ChromeView::popupText() const
{
    return qcolour(C::popupText(m_p));
}
QColor ChromeView::popupEdge() const
{
    return qcolour(edgeOf(C::popupSide(m_p)));
}
QColor ChromeView::menuEdge() const
{
    return qcolour(edgeOf(C::menuSide(m_p)));
}
QColor ChromeView::searchFill() const
{
    return qcolour(C::searchFill(m_p));
}
QColor ChromeView::searchInk() const
{
    return qcolour(C::searchInk(m_p));
}
QColor ChromeView::searchHint() const
{
    return qcolour(C::searchHint(m_p));
}
QColor ChromeView::searchEdge() const
{
    return qcolour(edgeOf(C::searchBox(m_p).border));
}
QColor ChromeView::inputEdge() const
{
    return qcolour(C::inputEdgeColor(m_p));
}
QColor ChromeView::edge() const
{
    return qcolour(C::edgeColor(m_p));
}

void BubbleView::set(const BubbleInk& ink)
{
    if (ink == m_b)
        return;
    m_b = ink;
    Q_EMIT changed();
}

void BackdropView::set(const ChatSkinTheme& backdrop)
{
    if (backdrop == m_c)
        return;
    m_c = backdrop;
    Q_EMIT changed();
}

ThemeQml::ThemeQml()
{
    rebuild();
}

ThemeQml* ThemeQml::instance()
{
    // Held by pointer and never deleted, so no destructor runs at program exit, when QML engines
    // or other statics may already be gone.
    static ThemeQml* theme = new ThemeQml;
    return theme;
}

ThemeQml* ThemeQml::create(QQmlEngine*, QJSEngine*)
{
    ThemeQml* theme = instance();
    // Shared by every engine of the process; no engine may delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void ThemeQml::setThemeId(const QString& id)
{
    // An unknown id shows the first theme, and is kept as that theme's id.
    const QString known = themeById(id).id;
    // Compared after the lookup: an unknown id while the first theme is already chosen changes
    // nothing and emits nothing.
    if (known == m_themeId)
        return;
    m_themeId = known;
    rebuild();
}

void ThemeQml::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    rebuild();
}

void ThemeQml::setSurfaceSkin(const QString& text)
{
    // Decoded before comparing, so text that differs only in spacing or key order causes no
    // rebuild.
    const SurfaceSkin skin = SurfaceSkin::decode(text);
    if (skin == m_surfaces)
        return;
    m_surfaces = skin;
    rebuild();
}

void ThemeQml::setChatSkin(const QString& text)
{
    const ChatSkin skin = ChatSkin::decode(text);
    if (skin == m_chat)
        return;
    m_chat = skin;
    rebuild();
}

QStringList ThemeQml::themeIds() const
{
    QStringList ids;
    for (const AppThemeSpec& spec : builtInThemes())
        ids.append(spec.id);
    return ids;
}

void ThemeQml::rebuild()
{
    auto [light, dark] = VelkaniTheme::forChoice(m_themeId, m_surfaces, m_chat);
    // The dark flag picks one of the two derived themes; the other is dropped, and switching the
    // mode derives both again.
    m_current = m_dark ? std::move(dark) : std::move(light);
    // Painters and helpers without a theme follow what is shown.
    VelkaniColors::setCurrent(m_current.tokens.palette);
    // The shared palette is already updated here, so a handler that runs during these calls and
    // asks VelkaniColors gets the new colours. Views further down still hold the former theme at
    // that moment.
    m_tokens.set(m_current.tokens);
    // When popupScope yields no tokens of its own, popups use the same tokens as the rest.
    m_popupTokens.set(VelkaniChrome::popupScope(m_current.tokens).value_or(m_current.tokens));
    m_chrome.set(m_current.tokens.palette);
    m_outgoing.set(BubbleColors::sideOf(m_current, true));
    m_incoming.set(BubbleColors::sideOf(m_current, false));
    // Dereferenced without a test, so the theme from forChoice has to carry a chatSkin.
    m_backdrop.set(*m_current.chatSkin);
    // Emitted last, when all the views hold the new theme.
    Q_EMIT choiceChanged();
}

} // namespace velkani
