/*
 * Gathers what the full-size photo viewer shows for a chat or for the user, and opens it for a
 * chat. handleAvatarFacts only reads the state and decides whether actions apply; openHandleAvatar
 * acts on that decision by sending the viewed notification and building the actions before it
 * opens the viewer. ownAvatarView stands apart and only returns a view.
 */
#include "app/screens/media/handle_avatar.h"

#include "app/data/official_account.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/theme/theme_palette.h"
#include "app/theme/theme_qml.h"

#include <QFileInfo>
#include <QQuickItem>

namespace velkani {

HandleAvatarView handleAvatarFacts(const AppState& state, const Conversation& conversation, std::optional<QColor> ring)
{
    const Contact& contact = conversation.contact();
    const std::optional<QString>& account = contact.accountId();
    const bool group = conversation.group().has_value();
    std::optional<QString> photo
        = group ? conversation.group()->avatarPath() : state.chats().peerAvatarPathFor(account);
    // A stored path can outlast its file. Clearing it here also turns the actions off, because the
    // test further down reads the same `photo`.
    if (photo && !QFileInfo::exists(*photo))
        photo.reset();
    const bool official = account && OfficialAccount::isOfficial(*account);

    HandleAvatarView facts;
    facts.view = ProfilePicView { .photoPath = photo,
        .initials = Contact::initialsOf(contact.nickname()),
        .label = state.contacts().contactDisplay(conversation),
        .ring = ring.value_or(qcolour(VelkaniColors::current().accent)),
        .group = group,
        .focus = contact.id().startsWith(u"f:"),
        .official = official };
    // An account id that is present but empty counts as none.
    facts.actions = !group && account && !account->isEmpty() && photo && !official && !state.isRequest(account);
    return facts;
}

ProfilePicView ownAvatarView(const AppState& state, const QString& initials)
{
    // A copy, so the reset below leaves the stored setting as it was.
    std::optional<QString> photo = state.settings().profile.selfAvatar;
    if (photo && !QFileInfo::exists(*photo))
        photo.reset();
    const std::optional<QString>& handle = state.settings().account.handle;
    return ProfilePicView { .photoPath = photo,
        .initials = initials,
        .label = handle && !handle->isEmpty() ? u':' + *handle : tx(QStringLiteral("You")),
        .ring = qcolour(VelkaniColors::current().accent) };
}

void openHandleAvatar(QQuickItem* context, AppState& state, const Conversation& conversation, PhotoReply reply,
    std::optional<QColor> ring)
{
    const HandleAvatarView facts = handleAvatarFacts(state, conversation, ring);
    // Stays null when there are no actions; the viewer then opens without them and `reply` goes
    // unused.
    std::unique_ptr<AvatarActions> actions;
    if (facts.actions) {
        state.ownAccount().notifyAvatarViewed(conversation);
        actions = std::make_unique<AvatarActions>(
            state, conversation.contact().id(), conversation.contact().accountId(), context, std::move(reply));
    }
    openProfilePicViewer(context, facts.view, std::move(actions));
}

} // namespace velkani
