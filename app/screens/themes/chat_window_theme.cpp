/*
 * Presents the chat skin as values ready for drawing and turns each edit into a new stored skin. A
 * setter describes its edit as a ChatSkin::Change, and change() marks it as custom, applies it to
 * the skin read at that moment and stores the result. The setters do not touch the cached fields;
 * refresh() recomputes these from the skin and the theme shown, then emits one signal for the
 * whole set if anything differs.
 */
#include "app/screens/themes/chat_window_theme.h"

#include "app/screens/themes/colour_codes.h"
#include "app/screens/themes/wallpaper_sheet.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/theme/bubble_colors.h"
#include "app/theme/theme_qml.h"

#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

ChatWindowThemeController::ChatWindowThemeController(QObject* parent) : ThemeChoiceView(parent)
{
    refresh();
}

// Without an app state the editor works from a default skin, and store() then does nothing.
ChatSkin ChatWindowThemeController::skin()
{
    const AppState* current = state();
    return current ? ChatSkin::decode(current->values().chatSkin) : ChatSkin {};
}

void ChatWindowThemeController::store(const ChatSkin& skin)
{
    if (AppState* current = state())
        current->appearance().setChatSkin(skin);
}

// Takes the change by value because it sets the preset on its own copy before applying it.
void ChatWindowThemeController::change(ChatSkin::Change change)
{
    change.preset = u"custom"_s;
    store(skin().copyWith(change));
}

void ChatWindowThemeController::refresh()
{
    const ThemeData theme = shown();
    const ThemePalette& palette = theme.tokens.palette;
    const ChatSkin current = skin();
    QVariantList bubbles;
    for (const bool mine : { true, false }) {
        const BubbleInk side = BubbleColors::sideOf(theme, mine);
        bubbles.append(QVariantMap { { u"side"_s, mine ? u"sent"_s : u"received"_s }, { u"mine"_s, mine },
            { u"icon"_s, mine ? u"north_east"_s : u"south_west"_s },
            { u"title"_s, mine ? u"Sent message"_s : u"Received message"_s }, { u"fill"_s, qcolour(side.fill) },
            { u"ink"_s, qcolour(side.text) } });
    }
    // The user's background wins over the theme's. It is worked out even when a picture is set, as
    // the pattern is drawn on it if the picture's file is missing.
    const Argb backdrop = ChatSkin::colour(current.background).value_or(palette.chatBackground);
    // Looked up on disk at each refresh. The skin keeps its path when the file is gone; only the
    // swatch turns to the pattern.
    const bool pictureFound = current.image && QFileInfo::exists(*current.image);

    // Has to cover the same values as the assignments below: a field left out here could change
    // without QML being told. In the last test the "!" applies to isDefault() first, and the
    // result is compared with m_canReset.
    const bool same = bubbles == m_bubbles && colourCodeValue(current.background) == m_backgroundCode
        && colourCodeValue(current.button) == m_buttonCode && qcolour(palette.chatBackground) == m_backgroundFallback
        && qcolour(palette.brand) == m_buttonFallback
        && WallpaperChoice::rowSubtitle(current, palette) == m_wallpaperSubtitle
        && (pictureFound ? *current.image : QString()) == m_swatchPicture
        && wallpaperName(current.wallpaper.value_or(palette.wallpaper)) == m_swatchWallpaper
        && qcolour(backdrop) == m_backdrop && !current.isDefault() == m_canReset;
    if (same)
        return;
    m_bubbles = std::move(bubbles);
    m_backgroundCode = colourCodeValue(current.background);
    m_backgroundFallback = qcolour(palette.chatBackground);
    m_buttonCode = colourCodeValue(current.button);
    m_buttonFallback = qcolour(palette.brand);
    m_wallpaperSubtitle = WallpaperChoice::rowSubtitle(current, palette);
    m_swatchPicture = pictureFound ? *current.image : QString();
    m_swatchWallpaper = wallpaperName(current.wallpaper.value_or(palette.wallpaper));
    m_backdrop = qcolour(backdrop);
    m_canReset = !current.isDefault();
    Q_EMIT changed();
}

void ChatWindowThemeController::setBackground(const QVariant& code)
{
    ChatSkin::Change c;
    c.background = colourCodeOf(code);
    // Null gives no code, and a number may name no colour; either one raises the clear flag.
    c.clearBackground = !ChatSkin::valid(c.background);
    change(c);
}

void ChatWindowThemeController::setButton(const QVariant& code)
{
    ChatSkin::Change c;
    c.button = colourCodeOf(code);
    c.clearButton = !ChatSkin::valid(c.button);
    change(c);
}

void ChatWindowThemeController::setWallpaper(const QVariant& name)
{
    ChatSkin::Change c;
    // The picture goes in every case, since it would otherwise still be drawn in place of the
    // chosen pattern. When the name yields no wallpaper, that field is cleared too.
    c.clearImage = true;
    c.wallpaper = name.isNull() ? std::nullopt : wallpaperFromName(name.toString());
    c.clearWallpaper = !c.wallpaper;
    change(c);
}

void ChatWindowThemeController::setPicture(const QString& path)
{
    // An empty path is ignored and does not remove the picture; setWallpaper() is the way to drop
    // it.
    if (path.isEmpty())
        return;
    ChatSkin::Change c;
    c.image = path;
    change(c);
}

void ChatWindowThemeController::reset()
{
    // Skips change() on purpose, because that would mark the default skin as "custom".
    store(ChatSkin {});
}

} // namespace velkani
