/*
 * Builds the wallpaper cards and texts from the chat skin and the palette, and brings in a picture
 * of the user's own. Both picking paths are coroutines that end in keep(), which has the state
 * store the bytes and then emits the stored path. The sheet or this controller may be destroyed
 * during any wait, so both are held through QPointer and checked again before they are used.
 */
#include "app/screens/themes/wallpaper_sheet.h"

#include "app/diag/event_log.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/media/photo_pick.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/media/data_items.h"
#include "app/state/media/media_family.h"
#include "app/theme/theme_qml.h"

#include <QFile>
#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The sheet's cards follow this order, after the theme's own card; a pattern missing here would
// have no card.
constexpr std::array kWallpapers { Wallpaper::none, Wallpaper::dots, Wallpaper::grid, Wallpaper::waves,
    Wallpaper::diagonal, Wallpaper::hex, Wallpaper::rings, Wallpaper::leaves, Wallpaper::crosshatch,
    Wallpaper::confetti };

constexpr double kCardGap = 12;

} // namespace

QString WallpaperChoice::shownName(Wallpaper wallpaper)
{
    switch (wallpaper) {
    case Wallpaper::none:
        return u"None"_s;
    case Wallpaper::dots:
        return u"Dots"_s;
    case Wallpaper::grid:
        return u"Grid"_s;
    case Wallpaper::waves:
        return u"Waves"_s;
    case Wallpaper::diagonal:
        return u"Diagonal"_s;
    case Wallpaper::hex:
        return u"Honeycomb"_s;
    case Wallpaper::rings:
        return u"Rings"_s;
    case Wallpaper::leaves:
        return u"Leaves"_s;
    case Wallpaper::crosshatch:
        return u"Crosshatch"_s;
    case Wallpaper::confetti:
        break;
    }
    return u"Confetti"_s;
}

QString WallpaperChoice::rowSubtitle(const ChatSkin& skin, const ThemePalette& palette)
{
    // A picture outranks a pattern, so the pattern is looked at only when no picture is set;
    // inUseLine and the cards' chosen flags follow the same order.
    if (skin.image)
        return u"Your picture"_s;
    if (!skin.wallpaper)
        return u"The theme's own · "_s + shownName(palette.wallpaper);
    return shownName(*skin.wallpaper);
}

QString WallpaperChoice::inUseLine(const ChatSkin& skin, const ThemePalette& palette)
{
    if (skin.image)
        return u"In use: your picture"_s;
    if (!skin.wallpaper)
        return u"In use: the theme's own ("_s + shownName(palette.wallpaper) + u')';
    return u"In use: "_s + shownName(*skin.wallpaper);
}

int WallpaperChoice::columns(double available)
{
    return available >= 520 ? 4 : 3;
}

double WallpaperChoice::cardWidth(double available)
{
    const int n = columns(available);
    // The gaps lie between cards, one fewer than the columns: 520 px gives four columns and (520 -
    // 36) / 4 = 121, 400 px gives three and (400 - 24) / 3, about 125.3. Widths under 24 px would
    // come out negative and give 0.
    return std::max(0.0, (available - (n - 1) * kCardGap) / n);
}

WallpaperSheetController::WallpaperSheetController(QObject* parent) : ThemeChoiceView(parent)
{
    refresh();
}

void WallpaperSheetController::refresh()
{
    const AppState* current = state();
    // Without a state a default skin stands in, so the cards can still be built.
    const ChatSkin skin = current ? ChatSkin::decode(current->values().chatSkin) : ChatSkin {};
    const ThemePalette palette = shown().tokens.palette;
    QVariantList cards;
    // This card is chosen only when the skin names neither a pattern nor a picture. That differs
    // from the "None" card, which is chosen when the skin names Wallpaper::none.
    cards.append(QVariantMap { { u"key"_s, u"theme"_s }, { u"label"_s, u"Theme's own"_s },
        { u"wallpaper"_s, wallpaperName(palette.wallpaper) }, { u"chosen"_s, !skin.wallpaper && !skin.image },
        { u"accessible"_s, u"Theme's own wallpaper"_s } });
    // An unset pattern equals none of these, and a picture clears the mark on all of them, so at
    // most one card in the whole list is chosen.
    for (const Wallpaper wallpaper : kWallpapers)
        cards.append(QVariantMap { { u"key"_s, wallpaperName(wallpaper) },
            { u"label"_s, WallpaperChoice::shownName(wallpaper) }, { u"wallpaper"_s, wallpaperName(wallpaper) },
            { u"chosen"_s, skin.wallpaper == wallpaper && !skin.image },
            { u"accessible"_s, WallpaperChoice::shownName(wallpaper) + u" wallpaper"_s } });
    const QString inUse = WallpaperChoice::inUseLine(skin, palette);
    // The skin's own background colour comes first, then the palette's chat background.
    const QColor backdrop = qcolour(ChatSkin::colour(skin.background).value_or(palette.chatBackground));
    if (cards == m_cards && inUse == m_inUse && backdrop == m_backdrop)
        return;
    m_cards = std::move(cards);
    m_inUse = inUse;
    m_backdrop = backdrop;
    Q_EMIT changed();
}

void WallpaperSheetController::fromGallery(QQuickItem* sheet)
{
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // and its failures are caught inside.
    pickFromGallery(sheet);
}

void WallpaperSheetController::fromMedia(QQuickItem* sheet)
{
    pickFromMedia(sheet);
}

QCoro::Task<> WallpaperSheetController::pickFromGallery(QPointer<QQuickItem> sheet)
{
    // Taken before the first wait, since this may be destroyed while the picker is open; after a
    // wait, members are reached through self.
    const QPointer<WallpaperSheetController> self(this);
    try {
        auto picking = pickPhotoFile(sheet);
        const std::optional<QString> path = co_await std::move(picking);
        if (!path || !self)
            co_return;
        QFile file(*path);
        // A file that cannot be opened ends the pick quietly, with no log entry and no signal.
        if (!file.open(QIODevice::ReadOnly))
            co_return;
        // The picture is scaled and encoded as JPEG before it is kept, so the stored size does not
        // depend on the file chosen.
        const std::optional<QByteArray> photo
            = scaledJpeg(file.readAll(), WallpaperChoice::kGallerySide, WallpaperChoice::kGalleryQuality);
        if (!photo)
            co_return;
        const qsizetype dot = path->lastIndexOf(u'.');
        auto keeping = self->keep(sheet, *photo, dot < 0 ? *path : path->mid(dot + 1));
        co_await std::move(keeping);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"wallpaper_gallery", error);
    }
}

QCoro::Task<> WallpaperSheetController::pickFromMedia(QPointer<QQuickItem> sheet)
{
    const QPointer<WallpaperSheetController> self(this);
    try {
        AppState* current = state();
        if (!current || !sheet)
            co_return;
        auto picking = pickFromData(sheet, *current, { DataTab::media }, DataTab::media, MediaKind::image, false);
        const std::optional<QList<DataItem>> picked = co_await std::move(picking);
        // The state is looked up again because the pointer from before the wait may no longer
        // hold; a controller that has gone gives null and ends the pick.
        current = self ? self->state() : nullptr;
        if (!picked || picked->isEmpty() || !current)
            co_return;
        auto reading = current->media().ensureMediaBytes(picked->first().convo, picked->first().message);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        // No bytes for the image, or no controller left to keep them, ends the pick without a
        // signal.
        if (!bytes || !self)
            co_return;
        // The chats' images are kept as JPEG files by name, whatever they hold.
        auto keeping = self->keep(sheet, *bytes, u"jpg"_s);
        co_await std::move(keeping);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"wallpaper_media", error);
    }
}

// Has no try block of its own: an exception passes to the pick that awaits it and is logged under
// that pick's name.
QCoro::Task<> WallpaperSheetController::keep(QPointer<QQuickItem> sheet, QByteArray bytes, QString extension)
{
    const QPointer<WallpaperSheetController> self(this);
    AppState* current = state();
    if (!current)
        co_return;
    auto keeping = current->appearance().keepWallpaper(std::move(bytes), std::move(extension));
    const std::optional<QString> path = co_await std::move(keeping);
    if (!path)
        co_return;
    // By now the picture is stored, but nobody is left to use its path, so it is dropped. The
    // state comes from AppScope directly because self may be null here.
    if (!self || !sheet) {
        if (AppState* now = AppScope::instance().state())
            now->appearance().dropWallpaper(*path);
        co_return;
    }
    // Only the path is announced; the chat skin is not changed here.
    Q_EMIT self->kept(*path);
}

} // namespace velkani
