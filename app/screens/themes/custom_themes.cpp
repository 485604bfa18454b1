/*
 * Gathers the hub's tiles and doors from the theme, the two skins in the app state and the
 * data-card colours, which CardPrefs keeps separately. refresh() rebuilds the lists and signals if
 * they differ; besides the base class's own use of it, it runs when the card colours change.
 * Picking a theme goes straight to the state, while the reset is a coroutine that checks, asks and
 * then puts the four parts back.
 */
#include "app/screens/themes/custom_themes.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/themes/logged_task.h"
#include "app/screens/themes/surface_group_info.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/prefs/display_prefs.h"
#include "app/theme/theme_qml.h"

#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kMark = u" · your colours"_s;

QVariantMap door(const QString& id, const QString& icon, const QString& title, const QString& subtitle, bool marked)
{
    return { { u"id"_s, id }, { u"icon"_s, icon }, { u"title"_s, title },
        { u"subtitle"_s, marked ? subtitle + kMark : subtitle } };
}

// Looks at the same four parts that resetAll() restores: theme, chat skin, surface skin and card
// colours. A part added to one has to be added to the other, or the reset would refuse to run
// while that part is still changed.
bool everythingDefault(const AppState& state)
{
    const AppStateValues& values = state.values();
    return values.themeId == DisplayPrefs::kDefaultThemeId && ChatSkin::decode(values.chatSkin).isDefault()
        && SurfaceSkin::decode(values.surfaceSkin).isDefault() && !CardPrefs::instance().hasColours();
}

} // namespace

CustomThemesController::CustomThemesController(QObject* parent) : ThemeChoiceView(parent)
{
    // Connected before the load starts, so a change it signals is not missed. The refresh below
    // does not wait for the load: it shows what is known so far, and the marks are corrected when
    // the signal comes.
    connect(&CardPrefs::instance(), &ChangeNotifier::changed, this, &CustomThemesController::refresh);
    runLogged(CardPrefs::instance().ensureLoaded(), u"card_prefs_load"_s);
    refresh();
}

double CustomThemesController::tileWidth(double available)
{
    // Two gaps of 10 are taken off before dividing by three: 320 px gives tiles of 100, and 500 px
    // would give 160 but stops at 132. Below 20 px the result would be negative, so it is held at
    // 0.
    return std::clamp((available - 2 * kTileGap) / 3, 0.0, kMostTileWidth);
}

void CustomThemesController::refresh()
{
    const AppState* current = state();
    const bool night = dark();
    // Without an app state the selected tile follows the theme that QML is showing, and both skins
    // count as default, so their doors carry no mark.
    const QString themeId = current ? current->values().themeId : ThemeQml::instance()->themeId();
    const ChatSkin chat = current ? ChatSkin::decode(current->values().chatSkin) : ChatSkin {};
    const SurfaceSkin surfaces = current ? SurfaceSkin::decode(current->values().surfaceSkin) : SurfaceSkin {};

    const QString lookLine = u"A theme colours the whole app — buttons, icons, headings, cards, the chat. Each one has "
                             u"a light and a dark look; "_s
        + (night ? u"dark"_s : u"light"_s) + u" is showing now."_s;

    QVariantList tiles;
    for (const AppThemeSpec& theme : builtInThemes()) {
        // The tile is drawn from its own theme's palette, not from the one in effect, so the
        // user's chat colours do not alter the previews.
        const ThemePalette& palette = night ? theme.dark : theme.light;
        tiles.append(
            QVariantMap { { u"id"_s, theme.id }, { u"name"_s, theme.name }, { u"selected"_s, theme.id == themeId },
                { u"background"_s, qcolour(palette.chatBackground) }, { u"bar"_s, qcolour(palette.surface2) },
                { u"incoming"_s, qcolour(palette.inBubble) }, { u"outgoing"_s, qcolour(palette.outBubble) },
                { u"brand"_s, qcolour(palette.brand) }, { u"wallpaper"_s, wallpaperName(palette.wallpaper) } });
    }

    // The door's id is the group's name, and its mark depends on that group alone: colours chosen
    // for menus do not mark the pop-ups door.
    const auto surfaceDoor = [&](SurfaceGroup group, const QString& icon, const QString& subtitle) {
        return door(SurfaceGroupInfo::name(group), icon, SurfaceGroupInfo::title(group), subtitle,
            SurfaceGroupInfo::chosen(group, surfaces));
    };
    const QVariantList doors {
        door(u"chat"_s, u"chat_bubble"_s, u"Chat window"_s, u"Bubbles, background, buttons, wallpaper"_s,
            !chat.isDefault()),
        surfaceDoor(SurfaceGroup::menus, u"arrow_drop_down_circle"_s, u"Background, text and border"_s),
        surfaceDoor(SurfaceGroup::popups, u"web_asset"_s, u"Background, border on or off, heading and text"_s),
        surfaceDoor(SurfaceGroup::settings, u"settings"_s, u"Icons, arrows, headings and their lines"_s),
        surfaceDoor(SurfaceGroup::notices, u"notifications"_s, u"Success, information and error messages"_s),
        surfaceDoor(SurfaceGroup::search, u"search"_s, u"Background, placeholder text and border"_s),
        door(u"data-cards"_s, u"dashboard"_s, u"Data tab cards"_s, u"Voice, Pings and Links cards"_s,
            CardPrefs::instance().hasColours()),
    };

    if (lookLine == m_lookLine && tiles == m_tiles && doors == m_doors)
        return;
    m_lookLine = lookLine;
    m_tiles = std::move(tiles);
    m_doors = doors;
    Q_EMIT changed();
}

void CustomThemesController::setTheme(const QString& id)
{
    if (AppState* current = state())
        current->appearance().setTheme(id);
}

void CustomThemesController::reset(QQuickItem* page)
{
    resetAll(page);
}

QCoro::Task<> CustomThemesController::resetAll(QPointer<QQuickItem> page)
{
    // The dialog can stay open for long, so the state and the page are held through QPointer,
    // which turns null when its object is deleted. A raw pointer kept across the wait could
    // dangle.
    QPointer<AppState> current = state();
    if (!current || !page)
        co_return;
    // Checked before asking, so the user is not made to confirm a reset that would change nothing.
    if (everythingDefault(*current)) {
        showVelkaniSnack(page, NoticeArgs { u"This is already the Velkani default theme."_s });
        co_return;
    }
    ConfirmArgs args;
    args.title = u"Reset to the Velkani default theme?"_s;
    args.body = u"The Velkani theme, with its own bubble colours, chat background, buttons and wallpaper, menus, "
                u"pop-ups, Settings, messages and Data tab cards. You can pick a theme or colours again any time."_s;
    args.confirmLabel = u"Reset"_s;
    args.icon = u"restart_alt"_s;
    auto asking = velkaniConfirm(page, std::move(args));
    const bool confirmed = co_await std::move(asking);
    // The state is tested again because it may have been destroyed while the question was open.
    // From here on nothing uses the controller's members, so the reset does not depend on the hub
    // still being there.
    if (!confirmed || !current)
        co_return;
    AppearanceFamily& appearance = current->appearance();
    appearance.setTheme(DisplayPrefs::kDefaultThemeId.toString());
    appearance.setChatSkin(ChatSkin {});
    appearance.setSurfaceSkin(SurfaceSkin {});
    // The card colours are not part of the app state and need their own reset. It comes last,
    // after the theme and both skins have been handed over, so those do not wait for it.
    auto clearing = runLogged(CardPrefs::instance().resetColours(), u"card_colours_reset"_s);
    co_await std::move(clearing);
}

} // namespace velkani
