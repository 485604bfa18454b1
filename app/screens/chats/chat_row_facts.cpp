/*
 * Gathers what one chat row shows into a single Shown value and carries out the row's taps and
 * swipes. A change of input, pane, language or state leads to rebuild, which fills a new Shown
 * from the loaded conversation and signals only if it differs from the last. Opening, the photo
 * and the swipes look the conversation up again by contact id, as no pointer to it is kept between
 * calls. Swipes go through askAndAct, a coroutine that asks first and then checks that the row and
 * the state still exist before it changes anything.
 */
#include "app/screens/chats/chat_row_facts.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"
#include "app/screens/chats/chat_row_line2.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/handle_avatar.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace velkani {

namespace {

// *video is written only if the group has a call, so the caller must set it beforehand; Shown
// starts it at false.
QString callLabel(const AppState& state, const Conversation& conversation, bool* video)
{
    if (!conversation.group())
        return QString();
    const QString& groupId = conversation.group()->id();
    const std::optional<GroupCallInfo> call = state.chats().groupCallInfoFor(groupId);
    if (!call)
        return QString();
    *video = call->video;
    return state.chats().inGroupCall(groupId) ? QStringLiteral("In call") : QStringLiteral("Call on");
}

QString avatarPathOf(const AppState& state, const Conversation& conversation)
{
    const std::optional<QString> path = conversation.group()
        ? conversation.group()->avatarPath()
        : state.chats().peerAvatarPathFor(conversation.contact().accountId());
    return path.value_or(QString());
}

// Asks before the swipe's action; every value is taken before the question,
// since the row may be gone when it is answered.
QCoro::Task<> askAndAct(QPointer<QQuickItem> from, QString contactId, bool toEnd, bool archived, bool blocked)
{
    // Guarded, like from, because either may be destroyed while the question is open; both are
    // tested again after the answer.
    QPointer<AppState> state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    if (!conversation)
        co_return;
    const QString display = state->contacts().contactDisplay(*conversation);
    const std::optional<QString> accountId = conversation->contact().accountId();
    if (toEnd) {
        // Groups, Focus collections and the saved-messages chat spring back unasked.
        if (!accountId)
            co_return;
        // The official flag is given as false because swipeReleased has already checked the
        // direction against the swipe built with the real one. Here the result only goes into the
        // question.
        const ChatRowSwipe swipe = ChatRowSwipe::of(state->chats().chatSwipe(), false, archived, blocked);
        const bool yes = co_await velkaniConfirm(from, chatSwipeQuestion(swipe, display, archived, blocked));
        if (!yes || !from || !state)
            co_return;
        // Blocked wins over archived: a blocked row is unblocked and its archive flag left alone.
        // Otherwise the flag is turned round, so a row archived at the time of the swipe gets
        // setArchived with false.
        if (blocked)
            state->contacts().setBlocked(*accountId, false);
        else
            state->chats().setArchived(*accountId, !archived);
        co_return;
    }
    const bool yes = co_await velkaniConfirm(from, chatDeleteQuestion(display));
    if (!yes || !from || !state)
        co_return;
    // Looked up anew, since the pointer taken before the question may no longer be valid.
    const Conversation* current = state->loadedConversation(contactId);
    if (!current)
        co_return;
    try {
        co_await state->chats().deleteConversation(*current);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_row_delete", error);
    }
}

} // namespace

ChatRowFacts::ChatRowFacts(QObject* parent) : QObject(parent)
{
    connect(&m_pane, &TwoPaneWatch::changed, this, &ChatRowFacts::rebuild);
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ChatRowFacts::rebuild);
    rebuild();
}

// An equal value returns early, so a binding evaluated again costs neither a signal nor a rebuild.
// The three flag setters follow the same pattern.
void ChatRowFacts::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatRowFacts::setArchived(bool on)
{
    if (m_archived == on)
        return;
    m_archived = on;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatRowFacts::setBlocked(bool on)
{
    if (m_blocked == on)
        return;
    m_blocked = on;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatRowFacts::setShowCircle(bool on)
{
    if (m_showCircle == on)
        return;
    m_showCircle = on;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatRowFacts::setAnchor(QQuickItem* item)
{
    if (m_anchor == item)
        return;
    m_anchor = item;
    Q_EMIT inputsChanged();
    // No rebuild here: only the selected fact depends on the item, and m_pane reports through its
    // changed signal, which the constructor connects to rebuild.
    m_pane.watch(item);
}

void ChatRowFacts::rebuild()
{
    // rebuild passes itself along with this look-up, which is how the state's notifications reach
    // the row; the constructor connects only the pane and the language.
    AppState* state = AppScope::maybeOf(this, &ChatRowFacts::rebuild);
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    // Starts from the defaults, so without a conversation the row is unknown with empty texts, and
    // nothing of a previous chat remains.
    Shown shown;
    if (conversation) {
        const Contact& contact = conversation->contact();
        const std::optional<QString>& accountId = contact.accountId();
        const std::optional<PresenceInfo> presence = state->contacts().presenceFor(accountId);
        const std::optional<Message> last = conversation->last();
        shown.known = true;
        shown.name = state->contacts().contactDisplay(*conversation);
        shown.official = accountId && OfficialAccount::isOfficial(*accountId);
        shown.verified = state->chats().isVerified(accountId);
        shown.starred = state->chats().isStarred(m_contactId);
        shown.timeText = last ? formatTime(last->t()) : QString();
        // Presence, when there is any, overrides the contact's own online flag. The live label
        // uses the result, but typing goes before it.
        shown.online = presence ? presence->online : contact.online();
        shown.liveLabel = conversation->typing() ? QStringLiteral("texting")
            : shown.online                       ? QStringLiteral("Online")
                                                 : QString();
        shown.callPill = callLabel(*state, *conversation, &shown.callVideo);
        shown.line2 = chatRowLine2(
            { state->chats().chatLine2(), !contact.isGroup() && !shown.official, shown.online, presence, last });
        const std::optional<CircleDef> circle
            = m_showCircle ? state->chats().circleForContact(m_contactId) : std::nullopt;
        shown.circleName = circle ? circle->name() : QString();
        shown.unread = conversation->unread();
        shown.muted = state->isMutedChat(m_contactId);
        shown.initials = contact.initials();
        shown.avatarPath = avatarPathOf(*state, *conversation);
        shown.group = contact.isGroup();
        shown.focus = contact.isFocus();
        shown.accountId = accountId.value_or(QString());
        shown.selected = m_pane.shows(m_contactId);
        shown.swipe = ChatRowSwipe::of(state->chats().chatSwipe(), shown.official, m_archived, m_blocked);
        // Called on every rebuild that finds the conversation, before the comparison below can
        // return early.
        state->contacts().presenceRowShown(accountId);
    }
    // All facts share one changed signal, so this comparison spares the row's bindings from being
    // read again when a notification altered nothing it shows.
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

void ChatRowFacts::open(QQuickItem* from, const QString& replyTo)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    if (!conversation)
        return;
    state->markRead(*conversation);
    HomeRoutes::instance()->openConversation(from, m_contactId, replyTo);
}

void ChatRowFacts::showActions(QQuickItem* from)
{
    // A chat without an account (a Focus collection, the saved messages)
    // has no actions sheet.
    if (!m_shown.known || (!m_shown.group && m_shown.accountId.isEmpty()))
        return;
    HomeRoutes::instance()->pushPage(from, QStringLiteral("ChatActionsSheet"),
        { { QStringLiteral("contactId"), m_contactId }, { QStringLiteral("archived"), m_archived },
            { QStringLiteral("blocked"), m_blocked } });
}

void ChatRowFacts::showAvatar(QQuickItem* from, const QColor& ring)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    if (!m_shown.known || !conversation)
        return;
    // A reply to the photo opens the chat with it armed, while the row is still there.
    QPointer<ChatRowFacts> self(this);
    // Guarded pointers turn null when their object is destroyed, so a late reply is dropped
    // instead of reaching a row that is gone.
    QPointer<QQuickItem> row(from);
    openHandleAvatar(
        from, *state, *conversation,
        [self, row](const Message& quote) {
            if (self && row)
                self->open(row, quote.id());
        },
        ring);
}

void ChatRowFacts::swipeReleased(QQuickItem* from, bool toEnd)
{
    // The direction is checked against the facts last shown: with toEnd true and swipe.toEnd
    // false, nothing is asked.
    if (!(toEnd ? m_shown.swipe.toEnd : m_shown.swipe.toStart))
        return;
    // The task is not awaited. askAndAct holds its own copies of the id and the flags, so a row
    // given another chat meanwhile does not redirect the action.
    askAndAct(from, m_contactId, toEnd, m_archived, m_blocked);
}

} // namespace velkani
