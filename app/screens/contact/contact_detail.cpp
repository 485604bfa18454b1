/*
 * Turns one chat into what its profile page shows: header fields, a line of actions, settings rows
 * and closing rows. The free functions choose the rows from the conversation and the state, and
 * the controller stores their results and converts them to maps when the page reads them.
 * rebuild() fills everything in one pass and then signals once. The key of a chosen row goes back
 * through the outcome object, and the page is popped after that.
 */
#include "app/screens/contact/contact_detail.h"

#include "app/data/official_account.h"
#include "app/kit/accounts/display_handle.h"
#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/route_result.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/contact/presence_summary.h"
#include "app/screens/conversation/page_pop.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/contacts/contacts_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// What the page's conditions read of a chat, once.
struct ChatKind {
    explicit ChatKind(const Conversation& conversation)
        : account(conversation.contact().accountId()), group(conversation.contact().isGroup()),
          focus(conversation.contact().isFocus()), official(account && OfficialAccount::isOfficial(*account))
    {
    }

    // Must stay declared before `official`: members are initialised in this order, and the
    // initialiser of `official` reads `account`.
    std::optional<QString> account;
    bool group;
    bool focus;
    bool official;
    // A linked account that is not the official one.
    bool person() const { return account && !official; }
    // As `person`, outside groups.
    bool privatePerson() const { return person() && !group; }
};

// Leaves every other field at its default, so a plain row has no second line set here and callers
// add only what differs.
ProfileEntry profileEntry(QString key, QString label, QString icon)
{
    return { .key = std::move(key), .label = std::move(label), .icon = std::move(icon) };
}

ProfileEntry dangerEntry(QString key, QString label, QString icon)
{
    ProfileEntry row = profileEntry(std::move(key), std::move(label), std::move(icon));
    row.danger = true;
    row.tone = ProfileEntry::Tone::danger;
    return row;
}

// Calling this gives the row a badge even when `on` is false; a row that never passes through here
// keeps its badge unset.
ProfileEntry badged(ProfileEntry row, bool on, QString badgeKey)
{
    row.badge = on;
    row.badgeKey = std::move(badgeKey);
    return row;
}

QString toneName(ProfileEntry::Tone tone)
{
    switch (tone) {
    case ProfileEntry::Tone::primary:
        return u"primary"_s;
    case ProfileEntry::Tone::danger:
        return u"danger"_s;
    case ProfileEntry::Tone::gradient:
        // Gradient shares the return below the switch, which also gives the function a value on
        // every path.
        break;
    }
    return u"gradient"_s;
}

// QML cannot read the optional badge directly, so it is split in two: unset gives hasBadge false,
// while a badge that is off gives hasBadge true and badgeOn false.
QVariantList entryMaps(const QList<ProfileEntry>& entries)
{
    QVariantList list;
    for (const ProfileEntry& row : entries)
        list.append(QVariantMap { { u"key"_s, row.key }, { u"label"_s, row.label }, { u"second"_s, row.second },
            { u"icon"_s, row.icon }, { u"filled"_s, row.filled }, { u"tone"_s, toneName(row.tone) },
            { u"danger"_s, row.danger }, { u"hasBadge"_s, row.badge.has_value() },
            { u"badgeOn"_s, row.badge.value_or(false) }, { u"badgeKey"_s, row.badgeKey } });
    return list;
}

ProfileEntry disappearRow(const AppState& state, const QString& chatId)
{
    const qint64 seconds = state.chats().disappearForId(chatId);
    ProfileEntry row = profileEntry(u"disappear"_s, u"Disappearing messages"_s, u"timer"_s);
    // Zero or less means no timer: the row stays plain with its badge off. With 3600 it is filled,
    // takes the primary tone and shows the duration as its second line.
    if (seconds >= 1) {
        row.filled = true;
        row.tone = ProfileEntry::Tone::primary;
        row.second = disappearLabel(seconds);
    }
    return badged(std::move(row), seconds >= 1, u"profile-disappear-badge"_s);
}

ProfileEntry deleteEditRow(const AppState& state, const QString& account)
{
    // The stored set names the accounts whose originals are kept, the reverse of what the row
    // shows. An account in the set therefore reads "Off" and has its badge off.
    const bool keeps = state.collections().keepOriginals.contains(account);
    ProfileEntry row = profileEntry(u"delete_edit"_s, u"Delete & Edit"_s, u"edit_note"_s);
    row.second = keeps ? u"Off · you keep the original of what they send you, and they are told"_s
                       : u"On · when they delete or edit a message, your copy changes too"_s;
    return badged(std::move(row), !keeps, u"profile-delete-edit-badge"_s);
}

} // namespace

QList<ProfileEntry> profileActions(const Conversation& conversation)
{
    const ChatKind kind(conversation);
    const std::optional<Group>& group = conversation.group();
    QList<ProfileEntry> actions;
    // A group can be called while its data is present and it has not ended; a chat outside groups
    // needs only a linked account. Data and Search below are offered for every chat.
    if ((kind.group && group && !group->ended()) || (!kind.group && kind.account)) {
        actions.append(profileEntry(u"call_audio"_s, u"Audio"_s, u"phone"_s));
        actions.append(profileEntry(u"call_video"_s, u"Video"_s, u"videocam"_s));
    }
    actions.append(profileEntry(u"data"_s, u"Data"_s, u"data"_s));
    actions.append(profileEntry(u"search"_s, kind.focus ? u"Search Focus"_s : u"Search"_s, u"search"_s));
    return actions;
}

// The order of the appends is the order on the page. Labels of the star, protect and mute rows
// name what a tap will do, so they state the opposite of the present setting.
QList<ProfileEntry> profileSettingsRows(const AppState& state, const Conversation& conversation)
{
    const ChatKind kind(conversation);
    const Contact& contact = conversation.contact();
    QList<ProfileEntry> rows;
    const bool starred = state.chats().isStarred(contact.id());
    ProfileEntry star = profileEntry(u"star"_s, starred ? u"Unstar"_s : u"Star"_s, u"star"_s);
    star.filled = starred;
    rows.append(star);
    if (!kind.official)
        rows.append(profileEntry(u"rename"_s, u"Edit name"_s, u"edit"_s));
    // person() does not look at the group flag, so anything meant only for one-to-one chats has to
    // test privatePerson() or the group flag as well.
    if (kind.person()) {
        rows.append(profileEntry(u"verify"_s, u"Verify safety number"_s, u"verified_user"_s));
        const bool mine = state.contacts().isProtectedByMe(kind.account);
        ProfileEntry protect
            = profileEntry(u"protect"_s, mine ? u"Enable Screen Shot"_s : u"Disable Screen Shot"_s, u"shield"_s);
        // When the protection is already on, the label offers to lift it, and the filled primary
        // look marks it as active.
        if (mine) {
            protect.filled = true;
            protect.tone = ProfileEntry::Tone::primary;
        }
        rows.append(protect);
    }
    // Any linked account gets the timer row, the official one included; a chat without an account
    // gets it only if the state lets this user set the group's timer.
    if (kind.account || state.chats().groupCanSetDisappear(conversation))
        rows.append(disappearRow(state, contact.id()));
    if (kind.account)
        rows.append(profileEntry(u"ringtone"_s, u"Ringtone"_s, u"music_note"_s));
    // Unlike the ringtone row above, this one leaves groups out even when they have an account.
    if (kind.account && !kind.group) {
        const bool muted = state.isMutedChat(contact.id());
        rows.append(profileEntry(u"mute"_s, muted ? u"Unmute notifications"_s : u"Mute notifications"_s,
            muted ? u"notifications"_s : u"notifications_off"_s));
    }
    // Shown only while the general blur setting is on; the badge then tells whether this account
    // has warnings.
    if (kind.privatePerson() && state.settings().safety.blur)
        rows.append(badged(profileEntry(u"abuse_warn"_s, u"Warn about abusive messages"_s, u"shield"_s),
            state.chats().safetyWarnsIn(kind.account), u"profile-abuse-warn-badge"_s));
    if (kind.privatePerson()) {
        // Dereferencing the account is valid here because privatePerson() is true only when one is
        // set.
        rows.append(deleteEditRow(state, *kind.account));
        ProfileEntry presence = profileEntry(u"presence"_s, u"Online & last seen"_s, u"visibility"_s);
        presence.second = presenceSummary(state, *kind.account);
        rows.append(presence);
    }
    // The same test the member picker uses, so a chat has this row exactly when it can be ticked
    // there.
    if (state.chats().circleEligible(conversation)) {
        const std::optional<CircleDef> circle = state.chats().circleForContact(contact.id());
        ProfileEntry row = profileEntry(u"circle"_s, u"Circle"_s, u"workspaces"_s);
        row.second = circle ? circle->name() : u"Not in a circle"_s;
        rows.append(row);
    }
    return rows;
}

QList<ProfileEntry> profileClosingRows(const AppState& state, const Conversation& conversation)
{
    const ChatKind kind(conversation);
    QList<ProfileEntry> rows;
    rows.append(profileEntry(u"clear"_s, kind.focus ? u"Clear Focus"_s : u"Clear chat"_s, u"cleaning"_s));
    if (kind.person()) {
        // Both states share the key "block", so whoever handles it must read the present state to
        // know which way to go. Only blocking has the danger look; unblocking is a plain row.
        if (state.isBlocked(kind.account))
            rows.append(profileEntry(u"block"_s, u"Unblock"_s, u"lock_open"_s));
        else
            rows.append(dangerEntry(u"block"_s, u"Block"_s, u"block"_s));
        rows.append(dangerEntry(u"report"_s, u"Report"_s, u"flag"_s));
    }
    // The official chat can be cleared but is not offered for deletion, just as it has no rename
    // row above.
    if (!kind.official)
        rows.append(dangerEntry(u"delete"_s, u"Delete chat"_s, u"delete_forever"_s));
    return rows;
}

ContactDetailController::ContactDetailController(QObject* parent) : QObject(parent)
{
    // Nothing is built yet: the first build comes from setContactId(). A language change only
    // makes the page read its properties again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ContactDetailController::changed);
}

ContactDetailController::~ContactDetailController()
{
    // Gives an empty answer when the page goes without close(), so whoever listens hears of it.
    // The cast yields null if the outcome is unset, already destroyed or of another type.
    if (auto* outcome = qobject_cast<RouteResult*>(m_outcome.data()))
        outcome->report({});
}

void ContactDetailController::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    // Goes out before the rebuild, so a handler of this signal still sees the previous chat's
    // rows; `changed` follows with the new ones.
    Q_EMIT contactIdChanged();
    rebuild();
}

void ContactDetailController::setOutcome(QObject* outcome)
{
    if (m_outcome == outcome)
        return;
    m_outcome = outcome;
    Q_EMIT outcomeChanged();
}

QVariantList ContactDetailController::actions() const
{
    return entryMaps(m_actions);
}

QVariantList ContactDetailController::settingsRows() const
{
    return entryMaps(m_settingsRows);
}

QVariantList ContactDetailController::closingRows() const
{
    return entryMaps(m_closingRows);
}

void ContactDetailController::close(QQuickItem* page, const QString& key)
{
    // The key is reported before the pop, because popping may end this controller, and its
    // destructor would then report the empty answer first.
    if (auto* outcome = qobject_cast<RouteResult*>(m_outcome.data()))
        outcome->report(key);
    popRootPage(rootNavigatorOf(page));
}

// Reads m_group, m_focus and m_official, so rebuild() has to set them before calling this.
void ContactDetailController::readLines(const AppState& state, const Conversation& conversation)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    const std::optional<PresenceInfo> presence = m_group ? std::nullopt : state.contacts().presenceFor(account);
    // Presence, when there is one, outranks the contact's own flag: a contact marked online whose
    // presence says offline counts as offline.
    m_online = !m_group && (presence ? presence->online : conversation.contact().online());
    // Asks whether anything is known about being online, not whether the chat is online, so it can
    // be true while m_online is false.
    m_onlineLabelShown = !m_group && !m_focus && (presence || conversation.contact().online());
    if (m_group) {
        const std::optional<Group>& group = conversation.group();
        // An ended group says so instead of counting; a group whose data is absent reads "0
        // members".
        m_subtitle = group && group->ended() ? u"Group ended"_s
                                             : QString::number(group ? group->members().size() : 0) + u" members"_s;
    } else if (m_official) {
        m_subtitle = u"Official Handle"_s;
    } else if (m_online || !presence || !presence->lastSeen) {
        // A last-seen time is shown only for someone who is offline and whose presence carries
        // one; otherwise the line stays empty.
        m_subtitle.clear();
    } else {
        m_subtitle = formatLastSeen(*presence->lastSeen);
    }
    m_subtitleGreen = !m_group && m_online;
}

void ContactDetailController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &ContactDetailController::rebuild);
    // The pointer is used within this call and not kept, so each rebuild looks the conversation up
    // again.
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    m_known = conversation != nullptr;
    // Only the row lists are emptied. The header fields keep the previous chat's values, and
    // m_known being false is what tells them apart from current ones.
    if (!conversation) {
        m_actions.clear();
        m_settingsRows.clear();
        m_closingRows.clear();
        Q_EMIT changed();
        return;
    }
    const Contact& contact = conversation->contact();
    const std::optional<QString>& account = contact.accountId();
    m_group = contact.isGroup();
    m_focus = contact.isFocus();
    m_official = account && OfficialAccount::isOfficial(*account);
    m_initials = Contact::initialsOf(contact.nickname());
    // A group's picture comes from the group itself, anyone else's from the peer's account; a
    // missing one becomes an empty path.
    const std::optional<QString> path = m_group
        ? (conversation->group() ? conversation->group()->avatarPath() : std::optional<QString>())
        : state->chats().peerAvatarPathFor(account);
    m_avatarPath = path.value_or(QString());
    m_avatarAccount = m_group ? QString() : account.value_or(QString());
    m_name = state->contacts().contactDisplay(*conversation);
    m_verified = state->chats().isVerified(account);
    m_starred = state->chats().isStarred(contact.id());
    // Narrower than m_avatarAccount above, which is also set for Focus when it has an account.
    m_cardAccount = !m_group && !m_focus ? account.value_or(QString()) : QString();
    // The handle is shown only when no account is linked, so m_cardAccount and this line are never
    // both filled.
    m_handleLine = !m_group && !account ? displayHandle(contact.handle()) : QString();
    const std::optional<CircleDef> circle = state->chats().circleForContact(contact.id());
    m_circleName = circle ? circle->name() : QString();
    m_status = state->chats().statusOf(account).value_or(QString());
    // Comes after the kind flags set above, which it depends on.
    readLines(*state, *conversation);
    m_actions = profileActions(*conversation);
    m_settingsRows = profileSettingsRows(*state, *conversation);
    m_closingRows = profileClosingRows(*state, *conversation);
    Q_EMIT changed();
}

} // namespace velkani
