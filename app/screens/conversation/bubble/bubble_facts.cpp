/*
 * Works out everything a message bubble needs to know to draw itself and react to gestures, as one
 * value computed from the message, its chat and the settings. A change of message, album members
 * or language leads to a rebuild, which replaces the value and signals only when the result
 * differs. The swipe and quick-icon handlers act on that stored value, so what runs matches what
 * was last shown.
 */
#include "app/screens/conversation/bubble/bubble_facts.h"

#include "app/l10n/l10n_table.h"
#include "app/l10n/lang.h"
#include "app/models/media_album.h"
#include "app/net/relay/relay_retention.h"
#include "app/screens/conversation/actions/message_delete.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/screens/conversation/bubble/bubble_marks.h"
#include "app/screens/conversation/bubble/bubble_swipe.h"
#include "app/screens/conversation/bubble/bubble_time.h"
#include "app/screens/media/forward_picker.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"

namespace velkani {

namespace {

// `read` leaves the switch for the last return, which gives the function a result on every path.
QString statusName(MessageStatus status)
{
    switch (status) {
    case MessageStatus::sending:
        return QStringLiteral("sending");
    case MessageStatus::sent:
        return QStringLiteral("sent");
    case MessageStatus::delivered:
        return QStringLiteral("delivered");
    case MessageStatus::read:
        break;
    }
    return QStringLiteral("read");
}

bool isPhotoOrVideo(MediaKind kind)
{
    return kind == MediaKind::image || kind == MediaKind::video;
}

// A message with something to hand on: the least form of the copy, forward
// and share kinds until the message actions define them.
bool hasContentToHandOn(const Message& message)
{
    return !message.deleted() && !message.system() && !message.viewOnce();
}

// The footer's time: "edited · " first for an edited message.
QString footerTextOf(const AppState& state, const Message& message)
{
    const QString time = bubbleTime(state.chats().orderTime(message));
    return message.edited() ? tx(L10n::t(QStringLiteral("edited"))) + QStringLiteral(" · ") + time : time;
}

} // namespace

// The stored footer holds translated text, so a new language needs a rebuild although the message
// is the same.
BubbleFacts::BubbleFacts(QObject* parent) : MessageFollower(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &BubbleFacts::rebuild);
    rebuild();
}

void BubbleFacts::setMemberIds(const QStringList& ids)
{
    // Equal lists stop here, which spares a rebuild when a binding delivers the same ids again.
    if (m_memberIds == ids)
        return;
    m_memberIds = ids;
    Q_EMIT inputsChanged();
    rebuild();
}

void BubbleFacts::rebuild()
{
    const auto [state, conversation, message] = find();
    // With no message found the defaults are shown, which also clears what an earlier message left
    // behind.
    Shown shown = message ? shownOf(*state, *conversation, *message) : Shown();
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

BubbleFacts::Shown BubbleFacts::shownOf(AppState& state, const Conversation& conversation, const Message& message) const
{
    Shown shown;
    shown.known = true;
    // A system message returns early, so its footer, status, swipe and quick-icon fields keep
    // their defaults.
    if (message.system()) {
        const SystemPill pill = SystemPill::of(message.text());
        shown.system = true;
        shown.systemText = message.text();
        shown.systemStart = pill.startAligned;
        shown.systemKey = pill.keyIcon;
        return shown;
    }
    const MediaKind kind = message.mediaKind();
    shown.mine = message.mine();
    shown.deleted = message.deleted();
    // Locked is a received view-once message not yet viewed; opened is one already viewed, from
    // either side. An own one not yet viewed is neither, so as a photo it is drawn edge to edge.
    shown.viewOnceLocked = message.viewOnce() && !message.mine() && !message.viewed() && !message.deleted();
    shown.viewOnceOpened = message.viewOnce() && message.viewed() && !message.deleted();
    shown.bare = !message.deleted() && (kind == MediaKind::sticker || kind == MediaKind::expression);
    shown.edgeToEdge = isPhotoOrVideo(kind) && !message.deleted() && !shown.viewOnceLocked && !shown.viewOnceOpened;
    // A photo or video is either edge to edge or framed, never both; a deleted one, for example,
    // is framed.
    shown.framedMedia = isPhotoOrVideo(kind) && !shown.edgeToEdge;
    shown.albumRow = !m_memberIds.isEmpty();
    const Contact& contact = conversation.contact();
    // Only media drawn to the edge needs the space, and any one line above it is enough: a forward
    // mark, a sender's name in a group, a filing label, a quoted reply or the own view-once mark.
    shown.headerSpacer = shown.edgeToEdge
        && (message.forwardHops() >= 1 || (!message.mine() && contact.isGroup() && message.senderId())
            || (contact.isFocus() && message.filedFromLabel()) || message.replyToText()
            || (message.mine() && message.viewOnce()));
    if (!message.deleted())
        shown.reactionLabel = velkani::reactionLabel(message);

    shown.footerShown = !message.deleted() && !message.viewOnce();
    if (shown.footerShown) {
        shown.footerText = footerTextOf(state, message);
        // Inline where there is text for the time to follow: a message without media, or a photo,
        // video or file with a caption. A photo without one gets the footer text but not the
        // inline form.
        shown.footerInline = kind == MediaKind::none
            || ((isPhotoOrVideo(kind) || kind == MediaKind::file) && !message.caption().isEmpty());
    }
    shown.statusShown = message.mine() && !message.deleted();
    if (shown.statusShown) {
        // Members not loaded are skipped. If none is left, as for a message outside an album, its
        // own status is used; the expiry comes from this message in either case.
        QList<Message> members;
        for (const QString& id : m_memberIds)
            if (const Message* member = state.loadedMessage(m_contactId, id))
                members.append(*member);
        shown.status = statusName(members.isEmpty() ? message.status() : MediaAlbum::combinedStatus(members));
        shown.expired = RelayRetention::isExpired(message);
    }

    // Only a message without media gets a jump target; a photo sent as a reply has none.
    if (message.replyToWire() && kind == MediaKind::none)
        shown.jumpTarget = *message.replyToWire();
    shown.doubleTapArmed = state.settings().chat.doubleTap != u"off" && hasContentToHandOn(message);
    shown.chevronShown = !message.deleted();
    const BubbleSwipe swipe = BubbleSwipe::of(message, conversation);
    shown.swipeToReply = swipe.toReply;
    shown.swipeToAction = swipe.toAction;
    shown.swipeAction = swipe.actionName();
    if (!message.deleted()) {
        const QStringList& wanted = state.settings().chat.quickActions;
        // The order of the icons is fixed here, not by the settings: "forward, react" still gives
        // react, then forward. Names other than these three are ignored.
        for (const QString& name : { QStringLiteral("react"), QStringLiteral("reply") })
            if (wanted.contains(name))
                shown.quickIcons.append(name);
        // Forward has further conditions, so a view-once message can offer react and reply but not
        // forward.
        if (wanted.contains(QStringLiteral("forward")) && hasContentToHandOn(message)
            && state.messages().canForward(message))
            shown.quickIcons.append(QStringLiteral("forward"));
    }
    return shown;
}

// Acts on the action found by the last rebuild; a name other than these two does nothing.
void BubbleFacts::runSwipeAction(QQuickItem* from)
{
    // The swipe always asks before deleting for me.
    if (m_shown.swipeAction == u"deleteForMe")
        runDeleteFor(from, m_contactId, m_messageId, QStringLiteral("me"), true);
    else if (m_shown.swipeAction == u"edit")
        editDialog(from, m_contactId, m_messageId);
}

// Forward is checked against the icons on show, so a call for a message that may not be forwarded
// is ignored. Names other than react and forward, reply included, have no effect here.
void BubbleFacts::runQuickIcon(QQuickItem* from, const QString& name)
{
    if (name == u"react")
        pickReaction(from, m_contactId, m_messageId);
    else if (name == u"forward" && m_shown.quickIcons.contains(name))
        showForwardPickerMulti(from, m_contactId, { m_messageId });
}

} // namespace velkani
