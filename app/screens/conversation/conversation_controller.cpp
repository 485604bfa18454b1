/*
 * Connects one chat id to the application state for the conversation screen. The conversation is
 * looked up anew at each use instead of being kept, and rebuild passes its messages to the row
 * model, reacts to news while the chat is open and emits changed, on which the QML properties are
 * read again. openSteps starts the work of an open chat and closeSteps, run by the destructor,
 * ends it. Work that changes the state in answer to a notification is queued, so it runs after
 * that notification.
 */
#include "app/screens/conversation/conversation_controller.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/screens/conversation/composer/reply_snippet.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/display_row_model.h"
#include "app/screens/conversation/media/quote_thumb.h"
#include "app/screens/media/handle_avatar.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <QQuickItem>

namespace velkani {

namespace {

const QString kReadOnlyEnded = QStringLiteral("This group has ended — read-only history.");
const QString kReadOnlyLeft = QStringLiteral("You are no longer a member of this group.");
const QString kScreenshotSuffix = QStringLiteral(" may have screenshotted your protected message.");

QString firstTwoUpper(const QString& text)
{
    return text.left(2).toUpper();
}

} // namespace

ConversationController::ConversationController(QObject* parent)
    : QObject(parent), m_rows(new DisplayRowModel(this)), m_hits(new ChatHits(*this))
{
    // Messages that come in while the app is not resumed stay unmarked, because markRead declines
    // then; this catches up on them when the app returns.
    connect(&AppActivity::instance(), &AppActivity::changed, this, [this] {
        if (m_open && AppActivity::instance().resumed())
            markRead();
    });
}

ConversationController::~ConversationController()
{
    closeSteps();
}

void ConversationController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    // The window goes back to its start before rebuild fills the rows, so the new chat does not
    // inherit the old one's scroll range.
    m_rows->resetWindow();
    // Another chat in the same screen ends selection mode.
    if (!m_picked.isEmpty())
        clearPicks();
    Q_EMIT contactIdChanged();
    rebuild();
}

void ConversationController::setReplyTo(const QString& messageId)
{
    if (messageId == m_replyTo)
        return;
    m_replyTo = messageId;
    Q_EMIT paramsChanged();
    // Before the chat is open the id is only stored and openSteps arms it; on an open chat that
    // step has already run, so the new id is armed from here.
    if (m_open && !messageId.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, messageId] { armReply(messageId); }, Qt::QueuedConnection);
    }
}

void ConversationController::setJumpTo(const QString& messageId)
{
    if (messageId == m_jumpTo)
        return;
    m_jumpTo = messageId;
    Q_EMIT paramsChanged();
}

AppState* ConversationController::state() const
{
    // The const getters come through here too, hence the cast. rebuild goes along as the callback
    // for state notifications; closeSteps cuts those connections.
    return AppScope::maybeOf(const_cast<ConversationController*>(this), &ConversationController::rebuild);
}

const Conversation* ConversationController::conversation() const
{
    return liveConversation();
}

Conversation* ConversationController::liveConversation() const
{
    AppState* s = state();
    return s ? s->loadedConversation(m_contactId) : nullptr;
}

bool ConversationController::known() const
{
    return conversation() != nullptr;
}
bool ConversationController::isGroup() const
{
    // The kind of chat is read from the id alone, so this and the next two answer even while no
    // conversation is loaded.
    return m_contactId.startsWith(u"g:");
}
bool ConversationController::isFocus() const
{
    return m_contactId.startsWith(u"f:");
}
bool ConversationController::isSelf() const
{
    return m_contactId == u"saved-self";
}

QString ConversationController::peerAccountId() const
{
    const Conversation* c = conversation();
    return c ? c->contact().accountId().value_or(QString()) : QString();
}

QString ConversationController::displayName() const
{
    const Conversation* c = conversation();
    // A conversation that is not null came out of state(), so state() needs no test of its own
    // here or in the getters below built the same way.
    return c ? state()->contacts().contactDisplay(*c) : QString();
}

bool ConversationController::peerBlocked() const
{
    const Conversation* c = conversation();
    return c && state()->isBlocked(c->contact().accountId());
}

bool ConversationController::composerShown() const
{
    return readOnlyNote().isEmpty();
}

QString ConversationController::readOnlyNote() const
{
    const Conversation* c = conversation();
    // An unknown chat and a chat without a group both give an empty note, which makes
    // composerShown true.
    if (!c || !c->group())
        return {};
    // An ended group is reported as ended even to someone who has also left it.
    if (c->group()->ended())
        return kReadOnlyEnded;
    return c->group()->isMember(state()->values().accountId.value_or(QString())) ? QString() : kReadOnlyLeft;
}

bool ConversationController::peerProtects() const
{
    const Conversation* c = conversation();
    return c && state()->contacts().shouldSecure(*c);
}

int ConversationController::scheduledCount() const
{
    AppState* s = state();
    return s ? int(s->send().scheduledFor(m_contactId).size()) : 0;
}

QString ConversationController::selfInitials() const
{
    AppState* s = state();
    return s ? selfInitialsOf(s->settings().account.handle, s->values().accountId) : selfInitialsOf({}, {});
}

QString ConversationController::selfInitialsOf(
    const std::optional<QString>& handle, const std::optional<QString>& accountId)
{
    // An empty text counts as missing: handle "" with account id "ab12" gives "AB".
    if (handle && !handle->isEmpty())
        return firstTwoUpper(*handle);
    if (accountId && !accountId->isEmpty())
        return firstTwoUpper(*accountId);
    return QStringLiteral("U");
}

QString ConversationController::selfAvatarPath() const
{
    AppState* s = state();
    return s ? s->settings().profile.selfAvatar.value_or(QString()) : QString();
}

void ConversationController::armReply(const QString& messageId)
{
    // The id is not checked here; armedReply looks the message up when it is needed.
    m_replyToId = messageId;
    Q_EMIT replyChanged();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT composerFocusRequested(); }, Qt::QueuedConnection);
}

void ConversationController::clearReply()
{
    if (m_replyToId.isEmpty())
        return;
    m_replyToId.clear();
    Q_EMIT replyChanged();
}

std::optional<ReplyRef> ConversationController::takeReply()
{
    // Read before clearing, since armedReply works from the id that clearReply empties. The reply
    // is disarmed even when its message is no longer loaded and nothing is returned.
    const std::optional<Message> message = armedReply();
    clearReply();
    if (!message)
        return std::nullopt;
    return ReplyRef::of(replyQuoteSnippet(*message), replyReferenceOf(*message));
}

void ConversationController::openPartnerAvatar(QQuickItem* from)
{
    AppState* s = state();
    const Conversation* c = conversation();
    if (!s || !c)
        return;
    // The callback may run after this screen is gone, so it holds a guarded pointer instead of
    // this.
    QPointer<ConversationController> self(this);
    openHandleAvatar(from, *s, *c, [self](const Message& quote) {
        if (self)
            self->armReply(quote.id());
    });
}

std::optional<Message> ConversationController::armedReply() const
{
    if (m_replyToId.isEmpty())
        return std::nullopt;
    // A profile photo is no stored message: its marker stands for it.
    if (isProfilePhotoWire(m_replyToId))
        return profilePhotoQuote(profilePhotoOwner(m_replyToId));
    AppState* s = state();
    const Message* message = s ? s->loadedMessage(m_contactId, m_replyToId) : nullptr;
    if (!message)
        return std::nullopt;
    // Returned as a copy, so the caller can keep it while the loaded list changes.
    return *message;
}

void ConversationController::setHighlightId(const QString& messageId)
{
    if (messageId == m_highlightId)
        return;
    m_highlightId = messageId;
    Q_EMIT highlightChanged();
}

void ConversationController::jumpToMessage(const QString& reference)
{
    Q_EMIT jumpRequested(reference);
}
void ConversationController::jumpToMessageId(const QString& messageId)
{
    Q_EMIT jumpToIdRequested(messageId);
}
void ConversationController::scrollToBottom()
{
    Q_EMIT scrollToBottomRequested();
}

void ConversationController::toggleRow(const QString& messageId)
{
    // remove answers whether the id was there, so one call both tests and unpicks; only an id that
    // was absent is inserted.
    if (!m_picked.remove(messageId))
        m_picked.insert(messageId);
    Q_EMIT selectionChanged();
}

void ConversationController::clearPicks()
{
    m_picked.clear();
    Q_EMIT selectionChanged();
}

void ConversationController::openMessageMenu(QObject* from, const QString& messageId)
{
    showMessageActions(qobject_cast<QQuickItem*>(from), m_contactId, messageId);
}
void ConversationController::doubleTapMessage(const QString& messageId)
{
    // The page item holds the controller.
    runDoubleTap(qobject_cast<QQuickItem*>(parent()), m_contactId, messageId);
}

void ConversationController::snack(const QString& text)
{
    // The page item holds the controller; without a window nothing shows.
    if (auto* page = qobject_cast<QQuickItem*>(parent()))
        showVelkaniSnack(page, NoticeArgs { .text = text });
}

void ConversationController::componentComplete()
{
    afterFrame(&ConversationController::openSteps);
}

void ConversationController::afterFrame(void (ConversationController::*step)())
{
    // With this as the context object, Qt drops the queued step if the controller is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        this, [this, step] { (this->*step)(); }, Qt::QueuedConnection);
}

void ConversationController::openSteps()
{
    AppState* s = state();
    Conversation* c = liveConversation();
    // Without a state or a loaded conversation the chat does not open and m_open stays false; once
    // it is true, a second run does nothing.
    if (!s || !c || m_open)
        return;
    // Set before the steps below, because markRead returns at once while it is false.
    m_open = true;
    s->setOpenChatId(m_contactId);
    startPresence();
    markRead();
    // Not awaited: the rest of the opening goes on without waiting for the sweep to end.
    auto sweeping = s->chats()._sweepExpiredMessages();
    Q_UNUSED(sweeping);
    if (isFocus()) {
        // Looked up again, since the marking and the sweep above may have changed what the state
        // holds.
        if (Conversation* focus = liveConversation()) {
            auto hydrating = s->messages().hydrateFocus(*focus);
            Q_UNUSED(hydrating);
        }
    }
    if (!m_replyTo.isEmpty())
        armReply(m_replyTo);
    if (!m_jumpTo.isEmpty())
        jumpToMessageId(m_jumpTo);
}

void ConversationController::startPresence()
{
    const Conversation* c = conversation();
    m_presencePeer = c ? c->contact().accountId() : std::nullopt;
    // Without an account id there is nobody to ask about, so the repeating refresh is not started.
    if (!m_presencePeer || m_presencePeer->isEmpty())
        return;
    refreshPresence();
}

void ConversationController::refreshPresence()
{
    if (AppState* s = state())
        s->contacts().refreshPresence(m_presencePeer);
    // Each run schedules the next, 45 s later. The callback only queues the refresh: called
    // directly, it would replace m_presenceCall and so destroy the call that is still running.
    m_presenceCall = Clock::instance().schedule(std::chrono::milliseconds(kPresenceEveryMs),
        [this] { QMetaObject::invokeMethod(this, &ConversationController::refreshPresence, Qt::QueuedConnection); });
}

bool ConversationController::hasSomethingToMark(const Conversation& conversation) const
{
    if (conversation.unread() > 0)
        return true;
    const bool hasAccount = conversation.contact().accountId().has_value();
    for (const Message& m : conversation.messages()) {
        if (m.mine())
            continue;
        // A read receipt is owed only when there is an account to send it to and the message has a
        // wire id; system messages count here, but not in the seen test below.
        if (hasAccount && m.wireId() && !m.readReceiptSent())
            return true;
        if (!m.system() && !m.seenAt())
            return true;
    }
    return false;
}

void ConversationController::markRead()
{
    // Cleared before the early return: a pass that is declined, say while the app is not resumed,
    // would otherwise keep onAppChanged from ever queuing another.
    m_markQueued = false;
    AppState* s = state();
    Conversation* c = liveConversation();
    if (!m_open || !s || !c || !AppActivity::instance().resumed())
        return;
    // Covers the notifications delivered during the two calls below; they come back through
    // rebuild to onAppChanged, which would queue another pass.
    m_marking = true;
    // The chat without its messages: the marks write to the loaded list,
    // which a copy sharing it would make copy whole on every mark.
    const Conversation marking(c->contact(), {}, c->unread(), c->historyComplete(), c->group(), c->listedAt());
    s->markSeen(marking);
    s->markRead(marking);
    m_marking = false;
}

bool ConversationController::showOlderRows()
{
    // The window moves over the messages already loaded; this and the next two methods fetch
    // nothing themselves.
    const Conversation* c = conversation();
    return c && m_rows->showOlder(c->messages());
}

bool ConversationController::showNewerRows()
{
    const Conversation* c = conversation();
    return c && m_rows->showNewer(c->messages());
}

bool ConversationController::showRowsAround(const QString& id)
{
    const Conversation* c = conversation();
    return c && m_rows->showAround(c->messages(), id);
}

bool ConversationController::settleAtNewest()
{
    const Conversation* c = conversation();
    if (!c)
        return false;
    const bool moved = m_rows->showNewest(c->messages());
    // A page or more out of the window: let it go; it loads again from the
    // store when the user scrolls back up.
    const qsizetype outside = m_rows->window().olderOutside(c->messages());
    // Counted after the window has moved to the newest end. With 300 messages loaded and 120 of
    // them older than the window, 180 are kept, provided a page is no more than 120. The
    // conversation is not touched after the drop.
    if (AppState* s = state(); s && outside >= RowWindow::kPage)
        s->chats().dropOlderMessages(m_contactId, int(c->messages().size() - outside));
    return moved;
}

void ConversationController::rebuild()
{
    AppState* s = state();
    const Conversation* c = conversation();
    // Without a conversation the rows stay as they are. They are updated before changed goes out,
    // so bindings read again on it find rows from the same state.
    if (c)
        m_rows->setMessages(c->messages(), c->typing());
    if (s && m_open)
        onAppChanged(*s);
    Q_EMIT changed();
}

void ConversationController::onAppChanged(AppState& s)
{
    const QString peer = peerAccountId();
    // An alert about another peer is left in place. One shown here is cleared, or the next
    // notification would show it again.
    if (!peer.isEmpty() && s.peers().screenshotAlert() == peer) {
        snack(displayName() + kScreenshotSuffix);
        s.peers().clearScreenshotAlert();
    }
    if (std::optional<QString> notice = s.takeSendNotice())
        snack(*notice);
    const Conversation* c = conversation();
    // Marking writes to the state, so it is queued instead of running inside the state's own
    // notification. Three notifications before the event loop turns lead to one markRead, because
    // the first sets m_markQueued.
    if (c && !m_marking && !m_markQueued && hasSomethingToMark(*c)) {
        m_markQueued = true;
        afterFrame(&ConversationController::markRead);
    }
}

void ConversationController::closeSteps()
{
    m_presenceCall.reset();
    disconnect(&AppScope::instance(), nullptr, this, nullptr);
    // Asked of the scope directly: state() would pass rebuild along again for an object being
    // destroyed.
    AppState* s = AppScope::instance().state();
    if (!s)
        return;
    // Cut before the chat is closed below, so that what closing it sets off cannot call rebuild on
    // this object.
    disconnect(s, nullptr, this, nullptr);
    // Another chat may have become the open one by now; its entry must not be closed from here.
    if (m_open && s->openChatId() == m_contactId)
        s->closeOpenChat(m_contactId);
    if (m_open) {
        s->contacts().announcePresence(m_presencePeer, false);
        // A closed chat keeps one page loaded, as the inbox loads it; after
        // this screen is gone, unless the chat opened again meanwhile.
        QMetaObject::invokeMethod(
            s,
            [state = QPointer<AppState>(s), id = m_contactId] {
                // Queued on the state with its own copy of the id, since this object no longer
                // exists when it runs.
                if (state && state->openChatId() != id)
                    state->chats().dropOlderMessages(id, RowWindow::kPage);
            },
            Qt::QueuedConnection);
    }
}

} // namespace velkani
