/*
 * Lets QML bind to the plain colour structs of the theme code. Each view object keeps one struct
 * by value and converts fields when a property is read, so no converted colour is cached. The
 * properties of a view share one change signal (a lone constant aside), so one emission refreshes
 * every binding to that view. The singleton at the end owns the views as members: QML holds on to
 * the same view objects while the values inside them change. Choices are written to the singleton,
 * and colours are read from its views.
 */
#pragma once

// The theme as QML sees it: the singleton `Theme` of Velkani.Theme holds the
// user's choice (theme id, dark mode, surface and chat skins) and exposes the
// resulting tokens, chrome colours, bubble colours and chat backdrop as typed
// objects whose properties notify on every change of the choice.

#include "app/theme/velkani_theme.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Forward declarations are enough here, because create() only takes pointers to the engines.
class QJSEngine;
class QQmlEngine;

namespace velkani {

inline QColor qcolour(Argb c)
{
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop. For
    // example 0x85000000 becomes black with alpha 133 of 255; without the alpha it would be solid
    // black.
    return QColor::fromRgba(c);
}

// Read-only for QML: no property has a WRITE, set() is not invokable, and an anonymous type cannot
// be created by name in QML. An instance is reached only through a property that returns it.
class TokensView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surface2 READ surface2 NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor ink2 READ ink2 NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor magenta READ magenta NOTIFY changed)
    Q_PROPERTY(QColor cyan READ cyan NOTIFY changed)
    Q_PROPERTY(QColor violet READ violet NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor outA READ outA NOTIFY changed)
    Q_PROPERTY(QColor outB READ outB NOTIFY changed)
    Q_PROPERTY(QColor outInk READ outInk NOTIFY changed)
    Q_PROPERTY(QColor inBubble READ inBubble NOTIFY changed)
    Q_PROPERTY(QColor inInk READ inInk NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor inkSoft READ inkSoft NOTIFY changed)
    Q_PROPERTY(QColor edge READ edge NOTIFY changed)
    Q_PROPERTY(QColor menuMuted READ menuMuted NOTIFY changed)
    Q_PROPERTY(QColor brand READ brand NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor onBrand READ onBrand NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warn READ warn NOTIFY changed)
    Q_PROPERTY(QColor chatBackground READ chatBackground NOTIFY changed)
    Q_PROPERTY(double glow READ glow NOTIFY changed)
public:
    void set(const VelkaniTokens& tokens);
    // Returns a reference to the stored set, so it shows later values too. Copy it when the old
    // set is needed, for instance as the start of an animation.
    const VelkaniTokens& value() const { return m_t; }
    QColor page() const { return qcolour(m_t.page); }
    QColor surface() const { return qcolour(m_t.surface); }
    QColor surface2() const { return qcolour(m_t.surface2); }
    QColor ink() const { return qcolour(m_t.ink); }
    QColor ink2() const { return qcolour(m_t.ink2); }
    QColor muted() const { return qcolour(m_t.muted); }
    QColor border() const { return qcolour(m_t.border); }
    QColor green() const { return qcolour(m_t.green); }
    QColor magenta() const { return qcolour(m_t.magenta); }
    QColor cyan() const { return qcolour(m_t.cyan); }
    QColor violet() const { return qcolour(m_t.violet); }
    QColor danger() const { return qcolour(m_t.danger); }
    QColor shadow() const { return qcolour(m_t.shadow); }
    QColor outA() const { return qcolour(m_t.outA); }
    QColor outB() const { return qcolour(m_t.outB); }
    QColor outInk() const { return qcolour(m_t.outInk); }
    QColor inBubble() const { return qcolour(m_t.inBubble); }
    QColor inInk() const { return qcolour(m_t.inInk); }
    // The next four are worked out from the stored set on each read. The divider comes from the
    // palette's border and not from the border token, so a set made by copyWith with another
    // border keeps its old divider.
    QColor divider() const { return qcolour(m_t.divider()); }
    QColor inkSoft() const { return qcolour(m_t.inkSoft()); }
    // Depends on the palette alone. A set recoloured through copyWith, as for popups, therefore
    // still gives the page's edge colour.
    QColor edge() const { return qcolour(m_t.edge()); }
    QColor menuMuted() const { return qcolour(m_t.menuMuted()); }
    // From here down to chatBackground the values come straight from the palette, which copyWith
    // leaves as it is; recoloured popup tokens keep the same brand, accent and status colours.
    QColor brand() const { return qcolour(m_t.palette.brand); }
    QColor accent() const { return qcolour(m_t.palette.accent); }
    QColor onBrand() const { return qcolour(m_t.palette.onBrand); }
    QColor success() const { return qcolour(m_t.palette.success); }
    QColor warn() const { return qcolour(m_t.palette.warn); }
    QColor chatBackground() const { return qcolour(m_t.palette.chatBackground); }
    double glow() const { return m_t.glow; }

Q_SIGNALS:
    void changed();

private:
    // Until the first set() most colours are 0, which is fully transparent, not a usable default
    // theme.
    VelkaniTokens m_t;
};

// Holds a palette instead of tokens, because the chrome rules in VelkaniChrome take a palette and
// find the user's coloured parts in its `surfaces`.
class ChromeView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor menuFill READ menuFill NOTIFY changed)
    Q_PROPERTY(QColor menuInk READ menuInk NOTIFY changed)
    Q_PROPERTY(QColor menuInk2 READ menuInk2 NOTIFY changed)
    Q_PROPERTY(QColor popupFill READ popupFill NOTIFY changed)
    Q_PROPERTY(QColor popupTitle READ popupTitle NOTIFY changed)
    Q_PROPERTY(QColor popupText READ popupText NOTIFY changed)
    Q_PROPERTY(QColor popupEdge READ popupEdge NOTIFY changed)
    Q_PROPERTY(QColor menuEdge READ menuEdge NOTIFY changed)
    Q_PROPERTY(QColor searchFill READ searchFill NOTIFY changed)
    Q_PROPERTY(QColor searchInk READ searchInk NOTIFY changed)
    Q_PROPERTY(QColor searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QColor searchEdge READ searchEdge NOTIFY changed)
    Q_PROPERTY(QColor inputEdge READ inputEdge NOTIFY changed)
    Q_PROPERTY(QColor edge READ edge NOTIFY changed)
    Q_PROPERTY(double edgeWidth READ edgeWidth CONSTANT)
public:
    void set(const ThemePalette& palette);
    QColor menuFill() const;
    QColor menuInk() const;
    QColor menuInk2() const;
    QColor popupFill() const;
    QColor popupTitle() const;
    QColor popupText() const;
    QColor popupEdge() const;
    QColor menuEdge() const;
    QColor searchFill() const;
    QColor searchInk() const;
    QColor searchHint() const;
    QColor searchEdge() const;
    QColor inputEdge() const;
    QColor edge() const;
    // The same number as the default ChromeEdge::width, but a separate literal, so change both
    // together. The property is CONSTANT: QML bindings will not notice a value that varies at run
    // time.
    double edgeWidth() const { return 1.25; }

Q_SIGNALS:
    void changed();

private:
    ThemePalette m_p;
};

// One type serves both sides of a chat; the singleton holds one instance for outgoing and one for
// incoming bubbles, each with its own BubbleInk and its own change signal.
class BubbleView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor time READ time NOTIFY changed)
    Q_PROPERTY(QColor name READ name NOTIFY changed)
    Q_PROPERTY(QColor quote READ quote NOTIFY changed)
    Q_PROPERTY(QColor quoteInk READ quoteInk NOTIFY changed)
    Q_PROPERTY(QColor quoteBar READ quoteBar NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor cardInk READ cardInk NOTIFY changed)
    // Transparent when the bubble has no outline.
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(bool shadow READ shadow NOTIFY changed)
public:
    void set(const BubbleInk& ink);
    QColor fill() const { return qcolour(m_b.fill); }
    QColor text() const { return qcolour(m_b.text); }
    QColor time() const { return qcolour(m_b.time); }
    QColor name() const { return qcolour(m_b.name); }
    QColor quote() const { return qcolour(m_b.quote); }
    QColor quoteInk() const { return qcolour(m_b.quoteInk); }
    QColor quoteBar() const { return qcolour(m_b.quoteBar); }
    QColor card() const { return qcolour(m_b.card); }
    QColor cardInk() const { return qcolour(m_b.cardInk); }
    // A colour property cannot be unset, so a missing outline is flattened to transparent. QML
    // cannot tell it from an outline that was set to a transparent colour.
    QColor border() const { return qcolour(m_b.border.value_or(colour::kTransparent)); }
    bool shadow() const { return m_b.shadow; }

Q_SIGNALS:
    void changed();

private:
    BubbleInk m_b;
};

class BackdropView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QString wallpaper READ wallpaper NOTIFY changed)
    // Transparent when the skin sets no button colour.
    Q_PROPERTY(QColor button READ button NOTIFY changed)
    Q_PROPERTY(QString image READ image NOTIFY changed)
public:
    void set(const ChatSkinTheme& backdrop);
    QColor background() const { return qcolour(m_c.background); }
    // Exposed by name, so QML compares strings and not enum numbers. Renaming a wallpaper in
    // wallpaperName() changes what QML sees.
    QString wallpaper() const { return wallpaperName(m_c.wallpaper); }
    QColor button() const { return qcolour(m_c.button.value_or(colour::kTransparent)); }
    // A missing image reads as an empty string, so test for that before using it as a source.
    QString image() const { return m_c.image.value_or(QString()); }

Q_SIGNALS:
    void changed();

private:
    ChatSkinTheme m_c;
};

// The view properties are CONSTANT because the pointers never change; a binding such as
// Theme.tokens.page is refreshed by the view's own changed signal. The four choice properties
// share choiceChanged, so writing one makes bindings to the others read again as well.
class ThemeQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QString themeId READ themeId WRITE setThemeId NOTIFY choiceChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY choiceChanged)
    Q_PROPERTY(QString surfaceSkin READ surfaceSkin WRITE setSurfaceSkin NOTIFY choiceChanged)
    Q_PROPERTY(QString chatSkin READ chatSkin WRITE setChatSkin NOTIFY choiceChanged)
    Q_PROPERTY(QStringList themeIds READ themeIds CONSTANT)
    Q_PROPERTY(velkani::TokensView* tokens READ tokens CONSTANT)
    // The tokens for the content of sheets and chrome dialogs: the skin's
    // popup colours when it sets any, else the page tokens.
    Q_PROPERTY(velkani::TokensView* popupTokens READ popupTokens CONSTANT)
    Q_PROPERTY(velkani::ChromeView* chrome READ chrome CONSTANT)
    Q_PROPERTY(velkani::BubbleView* outgoing READ outgoing CONSTANT)
    Q_PROPERTY(velkani::BubbleView* incoming READ incoming CONSTANT)
    Q_PROPERTY(velkani::BackdropView* backdrop READ backdrop CONSTANT)
public:
    static ThemeQml* instance();
    // The QML engine looks for a static function of exactly this name and signature to obtain the
    // singleton, since the constructor is private.
    static ThemeQml* create(QQmlEngine*, QJSEngine*);

    QString themeId() const { return m_themeId; }
    void setThemeId(const QString& id);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    // Encodes the parsed skin on every read and does not keep the text last assigned, so the
    // string read back may differ from the one written. chatSkin() works the same way.
    QString surfaceSkin() const { return m_surfaces.encode(); }
    void setSurfaceSkin(const QString& text);
    QString chatSkin() const { return m_chat.encode(); }
    void setChatSkin(const QString& text);
    // Declared CONSTANT, so the list must stay the same for as long as QML is running.
    QStringList themeIds() const;

    // These return addresses of members, so callers must never delete them. Keep them as property
    // getters: the engine may take ownership of a parentless object returned from an invokable
    // method, and would then try to delete a member.
    TokensView* tokens() { return &m_tokens; }
    TokensView* popupTokens() { return &m_popupTokens; }
    ChromeView* chrome() { return &m_chrome; }
    BubbleView* outgoing() { return &m_outgoing; }
    BubbleView* incoming() { return &m_incoming; }
    BackdropView* backdrop() { return &m_backdrop; }

    // The theme shown now (light or dark of the choice).
    const ThemeData& current() const { return m_current; }
    // The name of the theme shown, translated by the caller.
    Q_INVOKABLE QString themeName(const QString& id) const { return themeById(id).name; }
    // Page opacity under the fade-through transition.
    Q_INVOKABLE double pageOpacity(double forward, double covered) const
    {
        // Holds no state, so a binding follows the transition only if it passes both progress
        // values in as arguments.
        return fadeThroughOpacity(forward, covered);
    }

Q_SIGNALS:
    void choiceChanged();

private:
    ThemeQml();
    void rebuild();

    // The first four fields are the choice; those after them hold what follows from it. The list
    // of built-in themes must not be empty, as front() on an empty container is undefined.
    QString m_themeId = builtInThemes().front().id;
    bool m_dark = true;
    SurfaceSkin m_surfaces;
    ChatSkin m_chat;
    // Holds one of the two themes that make up a choice. A default ThemeData is mostly transparent
    // colours, so it has to be filled before anything is drawn from it.
    ThemeData m_current;
    // The views are embedded by value, so their addresses stay fixed for the life of the
    // singleton, as the CONSTANT properties require.
    TokensView m_tokens;
    TokensView m_popupTokens;
    ChromeView m_chrome;
    BubbleView m_outgoing;
    BubbleView m_incoming;
    BackdropView m_backdrop;
};

// Registers the Velkani.Theme QML types; the module lives in a static
// library, so its generated registration is only linked in through this call.
void registerThemeQmlTypes();

} // namespace velkani
