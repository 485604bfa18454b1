#include "app/screens/conversation/header/header_facts.h"

#include "app/data/official_account.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/route_result.h"
#include "app/models/conversation.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/page_pop.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/peers/peers_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The labels of the first two typing members, in the group's member order.
QString typingLine(const AppState& state, const Conversation& conversation)
{
    QStringList typing;
    const QStringList& members = conversation.group()->members();
    for (const QString& member : members)
        if (conversation.typingMembers().contains(member))
            typing.append(member);
    // Typing members the group does not list (yet) come last, in a stable order.
    QStringList others(conversation.typingMembers().cbegin(), conversation.typingMembers().cend());
    others.sort();
    for (const QString& member : others)
        if (!typing.contains(member))
            typing.append(member);
    QStringList labels;
    for (qsizetype i = 0; i < typing.size() && i < 2; ++i)
        labels.append(state.peers().groupSenderLabel(typing.at(i)));
    return labels.join(u", "_s) + (typing.size() == 1 ? u" is typing…"_s : u" are typing…"_s);
}

} // namespace

HeaderFacts::HeaderFacts(QObject* parent) : ConversationFollower(parent)
{
}

void HeaderFacts::setAnchor(QQuickItem* item)
{
    if (m_anchor == item)
        return;
    if (m_anchor)
        disconnect(m_anchor, nullptr, this, nullptr);
    m_anchor = item;
    // The two-pane scope is found once the header sits in its window.
    if (m_anchor)
        connect(m_anchor, &QQuickItem::windowChanged, this, &HeaderFacts::rebuild);
    Q_EMIT anchorChanged();
    rebuild();
}

void HeaderFacts::readLine(const AppState& state, const Conversation& conversation)
{
    m_lineTyping = false;
    m_lineGreen = false;
    if (m_group) {
        const std::optional<Group>& group = conversation.group();
        if (!conversation.typingMembers().isEmpty() && group) {
            m_line = typingLine(state, conversation);
            m_lineTyping = true;
        } else if (group && group->ended()) {
            m_line = u"Group ended"_s;
        } else {
            m_line = QString::number(group ? group->members().size() : 0) + u" members"_s;
        }
        return;
    }
    const std::optional<PresenceInfo> presence = state.contacts().presenceFor(conversation.contact().accountId());
    const bool online = presence ? presence->online : conversation.contact().online();
    if (m_official)
        m_line = u"Official Handle"_s;
    else if (online)
        m_line = u"Online"_s;
    else if (presence && presence->lastSeen)
        m_line = formatLastSeen(*presence->lastSeen);
    else
        m_line.clear();
    m_lineGreen = !m_official && online;
}

void HeaderFacts::rebuild()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    const Conversation* conversation = m_controller ? m_controller->conversation() : nullptr;
    m_inPane = KitScopes::twoPaneOf(m_anchor) != nullptr;
    if (!state || !conversation) {
        Q_EMIT changed();
        return;
    }
    const Contact& contact = conversation->contact();
    const std::optional<QString>& peer = contact.accountId();
    m_listHidden = state->chats().desktopListHidden();
    m_group = contact.isGroup();
    m_focus = contact.isFocus();
    m_official = peer && OfficialAccount::isOfficial(*peer);
    m_initials = Contact::initialsOf(contact.nickname());
    const std::optional<PresenceInfo> presence = state->contacts().presenceFor(peer);
    m_online = !m_group && ((presence && presence->online) || contact.online());
    const std::optional<QString> path = m_group && conversation->group() ? conversation->group()->avatarPath()
                                                                         : state->chats().peerAvatarPathFor(peer);
    m_avatarPath = path.value_or(QString());
    m_avatarAccount = m_group ? QString() : peer.value_or(QString());
    m_name = state->contacts().contactDisplay(*conversation);
    m_verified = state->chats().isVerified(peer);
    m_starred = state->chats().isStarred(contact.id());
    const qint64 timer = state->chats().disappearForId(contact.id());
    m_timerLabel = timer > 0 ? disappearLabel(timer) : QString();
    readLine(*state, *conversation);
    const std::optional<Group>& group = conversation->group();
    m_groupCalls = m_group && group && !group->ended() && !state->chats().groupCallInfoFor(group->id());
    m_personCalls = !m_group && !m_focus && !contact.isSaved() && !m_official;
    Q_EMIT changed();
}

void HeaderFacts::back(QQuickItem* from)
{
    popRootPage(rootNavigatorOf(from));
}

void HeaderFacts::toggleList()
{
    if (AppState* state = m_controller ? m_controller->state() : nullptr)
        state->chats().setDesktopListHidden(!state->chats().desktopListHidden());
}

void HeaderFacts::call(QQuickItem* from, bool video)
{
    if (!m_controller)
        return;
    if (m_controller->peerAccountId().isEmpty() && !m_group) {
        showVelkaniSnack(from, NoticeArgs { .text = u"Calls need a connected :Handle"_s, .durationMs = 1400 });
        return;
    }
    // The call screens come with the calling subsystem.
    HomeRoutes::instance()->pushPage(from, m_group ? u"GroupCallScreen"_s : u"CallScreen"_s,
        { { u"contactId"_s, m_controller->contactId() }, { u"video"_s, video } });
}

void HeaderFacts::openTitle(QQuickItem* from)
{
    if (!m_controller || !m_controller->known())
        return;
    if (m_group) {
        HomeRoutes::instance()->pushPage(from, u"GroupInfoSheet"_s, { { u"contactId"_s, m_controller->contactId() } });
        return;
    }
    // Reported when the page closes, with no key on the way back. Queued, so
    // the key is acted on after the page has gone.
    auto* outcome = new RouteResult(this);
    connect(
        outcome, &RouteResult::finished, this,
        [this, outcome](const QVariant& key) {
            outcome->deleteLater();
            if (key.typeId() == QMetaType::QString)
                takeProfileKey(key.toString());
        },
        Qt::QueuedConnection);
    HomeRoutes::instance()->pushPage(from, u"ContactDetailScreen"_s,
        { { u"contactId"_s, m_controller->contactId() }, { u"outcome"_s, QVariant::fromValue<QObject*>(outcome) } });
}

void HeaderFacts::takeProfileKey(const QString& key)
{
    if (key == u"avatar")
        openAvatar(m_anchor);
    else if (key == u"call_audio" || key == u"call_video")
        call(m_anchor, key == u"call_video");
    else
        Q_EMIT menuKeyChosen(key);
}

void HeaderFacts::openAvatar(QQuickItem* from)
{
    if (!m_controller || !m_controller->known())
        return;
    m_controller->openPartnerAvatar(from);
}

} // namespace velkani
