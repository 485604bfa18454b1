/*
 * Builds the settings hub's header and its list of doors from the state and the update service,
 * and opens the pages reached from there. The rebuild method computes all values afresh, compares
 * them with the shown ones and signals only on a difference. Besides the state, a change in the
 * update service also triggers it, because the about door depends on both the service and nothing
 * in the state.
 */
#include "app/screens/settings/settings_hub_list.h"

#include "app/net/update/update_service.h"
#include "app/screens/contacts/add_contact.h"
#include "app/screens/flashes/story_composer.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/settings/settings_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// One door as a map for QML. Left out, the last two arguments mean no dot and the brand accent.
QVariantMap hubDoor(const QString& hub, const QString& title, const QString& icon, const QString& subtitle,
    bool dot = false, const QString& accent = u"brand"_s)
{
    return { { u"hub"_s, hub }, { u"title"_s, title }, { u"icon"_s, icon }, { u"subtitle"_s, subtitle },
        { u"dot"_s, dot }, { u"accent"_s, accent } };
}

} // namespace

SettingsHubList::SettingsHubList(QObject* parent) : QObject(parent)
{
    // The about door follows a ready build without any change of the state.
    connect(&UpdateService::instance(), &UpdateService::changed, this, &SettingsHubList::rebuild);
    // Fills the members once at the start, so the first read by QML already finds the doors.
    rebuild();
}

// Depends only on its two arguments; the order here is the order of the list. The account door has
// its dot while the recovery words are pending, the about door while a build is ready. Presence
// decides, not the number: a ready build of 0 would still set the dot.
QVariantList SettingsHubList::doorsFor(bool phrasePending, std::optional<int> readyBuild)
{
    return {
        hubDoor(u"account"_s, u"Account"_s, u"person"_s, accountDoorSubtitle(phrasePending), phrasePending),
        hubDoor(u"experience"_s, u"Experience"_s, u"tune"_s,
            u"Language, appearance, quick actions, media quality and data"_s, false, u"violet"_s),
        hubDoor(u"notifications"_s, u"Notifications"_s, u"notifications"_s,
            u"Delivery health, alerts, and what a notification may reveal"_s),
        hubDoor(u"backup"_s, u"Back-Up & Storage"_s, u"cloud_sync"_s,
            u"Encrypted backups, restore, storage on this device"_s),
        hubDoor(u"privacy"_s, u"Privacy"_s, u"visibility_off"_s,
            u"What we know, who sees you online, link previews, discovery, calls"_s),
        hubDoor(u"security"_s, u"Security"_s, u"shield"_s,
            u"App Lock, quiet switch, post-quantum, protected chats, safety"_s),
        hubDoor(u"about"_s, u"About Velkani"_s, u"info"_s, aboutDoorSubtitle(readyBuild), readyBuild.has_value()),
    };
}

void SettingsHubList::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &SettingsHubList::rebuild);
    // Kept optional for the initials, which are worked out from the handle itself; only the text
    // for QML turns a missing handle into an empty string.
    const std::optional<QString> handle = state ? state->settings().account.handle : std::nullopt;
    const QString initials = selfInitials(handle);
    const QString avatar = state ? state->settings().profile.selfAvatar.value_or(QString()) : QString();
    const QString status = state ? headerStatus(state->settings().profile.myStatus).value_or(QString()) : QString();
    const QString accountId = shownAccountId(state ? state->values().accountId : std::nullopt);
    // The stored time counts only by being there; how long ago it was plays no part. Before
    // onboarding is complete the words are not reported as pending, even if a time is stored.
    const bool pending = state && state->onboarded() && state->settings().ui.phrasePendingSince.has_value();
    const QVariantList doors = doorsFor(pending, UpdateService::instance().pendingBuild());
    const QString handleText = handle.value_or(QString());
    // The door list is newly built each time but compares by content, so an equal list counts as
    // unchanged and QML does not have to rebuild its rows.
    if (initials == m_initials && handleText == m_handle && avatar == m_avatarPath && status == m_status
        && accountId == m_accountId && pending == m_phrasePending && doors == m_doors)
        return;
    m_initials = initials;
    m_handle = handleText;
    m_avatarPath = avatar;
    m_status = status;
    m_accountId = accountId;
    m_phrasePending = pending;
    m_doors = doors;
    Q_EMIT changed();
}

void SettingsHubList::openAddContact(QQuickItem* from)
{
    AddContact().showAddContactSheet(from);
}

void SettingsHubList::openMyFlashes(QQuickItem* from)
{
    const AppState* state = AppScope::instance().state();
    // With no flashes of my own, or without a state, the composer opens instead, so the viewer is
    // not pushed with nothing to show.
    if (state && !state->chats().myStories().empty())
        HomeRoutes::instance()->pushPage(from, u"StoryViewer"_s, { { u"author"_s, QString() } });
    else
        showStoryComposer(from);
}

} // namespace velkani
