#include "app/screens/conversation/list/message_list_scroller.h"

#include "app/diag/event_log.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/date_pill_label.h"
#include "app/screens/conversation/media/quote_thumb.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/handle_avatar.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/util/clock.h"
#include "app/util/heap_trim.h"

#include <QEasingCurve>
#include <QScopedValueRollback>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// ListView.Center, for positionViewAtIndex.
constexpr int kPositionCenter = 1;

double number(const QObject* view, const char* name)
{
    return view->property(name).toDouble();
}

QQuickItem* itemAtIndex(QQuickItem* view, int index)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

int indexAt(QQuickItem* view, double x, double y)
{
    int index = -1;
    QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, x), Q_ARG(qreal, y));
    return index;
}

} // namespace

MessageListScroller::MessageListScroller(QObject* parent) : QObject(parent)
{
}

MessageListScroller::~MessageListScroller() = default;

void MessageListScroller::setController(ConversationController* controller)
{
    if (controller == m_controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &ConversationController::jumpRequested, this, &MessageListScroller::jumpToMessage);
        connect(controller, &ConversationController::jumpToIdRequested, this,
            [this](const QString& id) { jumpToMessageId(id); });
        connect(
            controller, &ConversationController::scrollToBottomRequested, this, &MessageListScroller::scrollToBottom);
        connect(controller, &ConversationController::changed, this, &MessageListScroller::followOrder);
    }
    Q_EMIT wiringChanged();
}

void MessageListScroller::setView(QQuickItem* view)
{
    if (view == m_view)
        return;
    disconnect(m_scrollConnection);
    m_view = view;
    if (view)
        m_scrollConnection = connect(view, SIGNAL(contentYChanged()), this, SLOT(onScroll()));
    Q_EMIT wiringChanged();
}

bool MessageListScroller::hasPosition() const
{
    return m_view && m_view->window() && m_view->height() > 0;
}

double MessageListScroller::newestContentY() const
{
    // Bottom to top, the newest end is the largest contentY.
    return number(m_view, "originY") + number(m_view, "contentHeight") + number(m_view, "bottomMargin")
        - m_view->height();
}

double MessageListScroller::offset() const
{
    return hasPosition() ? newestContentY() - number(m_view, "contentY") : 0;
}

double MessageListScroller::maxExtent() const
{
    if (!hasPosition())
        return 0;
    return std::max(0.0,
        number(m_view, "contentHeight") + number(m_view, "topMargin") + number(m_view, "bottomMargin")
            - m_view->height());
}

void MessageListScroller::onScroll()
{
    if (!hasPosition())
        return;
    const double distance = offset();
    const bool away = distance > kAwayPx;
    if (away != m_away) {
        m_away = away;
        Q_EMIT scrolledAwayChanged();
    }
    AppState* state = m_controller ? m_controller->state() : nullptr;
    if (away) {
        if (const DisplayRow* row = topmostVisibleRow(); row && state)
            setDateLabel(datePillLabel(state->chats().orderTime(row->message)));
    } else {
        setDateLabel({});
    }
    // Not while the rows move or the list glides to a row: the window
    // stays where that motion expects it.
    if (!m_controller || m_moving || m_motion)
        return;
    if (distance >= maxExtent() - kOlderPagePx) {
        showOlder();
        return;
    }
    const auto live = [this] { return m_controller->rows()->window().live(); };
    if (!live() && distance <= kOlderPagePx) {
        // A move that leaves the list resting within reach of its end gets
        // no scroll after it (the list cannot go further): the next page
        // follows on the next turn, or the chat would seem to end short of
        // its newest.
        const bool moved = movingWindow(&ConversationController::showNewerRows);
        if (moved && !live() && offset() <= kOlderPagePx)
            QMetaObject::invokeMethod(this, &MessageListScroller::onScroll, Qt::QueuedConnection);
    }
    if (live() && offset() <= kAwayPx)
        movingWindow(&ConversationController::settleAtNewest);
}

void MessageListScroller::showOlder()
{
    if (movingWindow(&ConversationController::showOlderRows))
        return;
    const Conversation* conversation = m_controller->conversation();
    if (conversation && !conversation->historyComplete())
        requestOlderPage();
}

bool MessageListScroller::movingWindow(bool (ConversationController::*move)())
{
    const DisplayRow* top = hasPosition() ? topmostVisibleRow() : nullptr;
    const QString anchorId = top ? top->message.id() : QString();
    QQuickItem* before = top ? itemAtIndex(m_view, m_controller->rows()->indexOfMessage(anchorId)) : nullptr;
    const double contentY = before ? number(m_view, "contentY") : 0;
    const double standing = before ? before->y() - contentY : 0;
    const QScopedValueRollback<bool> moving(m_moving, true);
    const bool lifted = before && liftClearOfNewestRow();
    const bool moved = (m_controller->*move)();
    if (!moved) {
        if (lifted)
            m_view->setProperty("contentY", contentY);
        return false;
    }
    // A move lets a page of rows go, their items deleted later.
    trimHeapSoon();
    if (!before)
        return moved;
    // The rows came in out of view; the row at the top goes back to where
    // it stood.
    QMetaObject::invokeMethod(m_view, "forceLayout");
    const int index = m_controller->rows()->indexOfMessage(anchorId);
    if (index < 0)
        return moved;
    QQuickItem* after = itemAtIndex(m_view, index);
    if (!after) {
        // No longer built (it was the row lifted clear of, or the rows
        // started afresh): build it first to know its place.
        QMetaObject::invokeMethod(m_view, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, kPositionCenter));
        after = itemAtIndex(m_view, index);
    }
    if (after)
        m_view->setProperty("contentY", after->y() - standing);
    return moved;
}

bool MessageListScroller::liftClearOfNewestRow()
{
    // A live window takes new messages in through the controller, not here.
    const DisplayRowModel* model = m_controller->rows();
    if (model->window().live() || model->rows().isEmpty())
        return false;
    const QQuickItem* newest = itemAtIndex(m_view, model->indexOfMessage(model->rows().last().message.id()));
    const double viewBottom = number(m_view, "contentY") + m_view->height();
    if (!newest || newest->y() >= viewBottom)
        return false;
    // Its top edge on the view's bottom edge: the row is out of view, so
    // the list counts the rows coming in under it as before the view.
    m_view->setProperty("contentY", newest->y() - m_view->height());
    return true;
}

void MessageListScroller::followOrder()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    if (!state)
        return;
    const MessageOrder order = state->settings().display.messageOrder;
    const bool hadOne = m_order.has_value();
    if (m_order == order)
        return;
    m_order = order;
    // After the next frame: the rows of the new order are laid out by then.
    if (hadOne && !m_dateLabel.isEmpty())
        QMetaObject::invokeMethod(this, &MessageListScroller::onScroll, Qt::QueuedConnection);
}

void MessageListScroller::setDateLabel(const QString& label)
{
    if (label == m_dateLabel)
        return;
    m_dateLabel = label;
    Q_EMIT dateLabelChanged();
}

const DisplayRow* MessageListScroller::topmostVisibleRow() const
{
    const DisplayRowModel* model = m_controller->rows();
    const QList<DisplayRow>& rows = model->rows();
    const int typing = model->typingShown() ? 1 : 0;
    const double top = number(m_view, "contentY");
    // Bottom to top, the item at the top edge is the highest index in view;
    // a gap at the edge (margins, spacing) takes the next item down.
    for (double y = top; y < top + m_view->height(); y += 4) {
        const int index = indexAt(m_view, m_view->width() / 2, y);
        if (index < 0)
            continue;
        const qsizetype position = rows.size() - 1 - (index - typing);
        if (index < typing || position < 0 || position >= rows.size())
            return nullptr;
        return &rows.at(position);
    }
    return nullptr;
}

void MessageListScroller::requestOlderPage()
{
    AppState* state = m_controller->state();
    if (!state)
        return;
    [](QPointer<MessageListScroller> self, QPointer<AppState> state, QString contactId) -> QCoro::Task<> {
        try {
            const int loaded = co_await state->chats().loadOlderMessages(std::move(contactId));
            // The page comes into the window in one change, above the rows shown.
            if (loaded > 0 && self && self->m_controller)
                self->movingWindow(&ConversationController::showOlderRows);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"older_page"_s, error);
        }
    }(this, state, m_controller->contactId());
}

void MessageListScroller::jumpToMessage(const QString& target)
{
    if (target.isEmpty() || !m_controller)
        return;
    if (isProfilePhotoWire(target)) {
        openQuotedPhoto(target);
        return;
    }
    if (target.startsWith(u"story:")) {
        openQuotedFlash(target.mid(6));
        return;
    }
    if (!hasPosition())
        return;
    DisplayRowModel* model = m_controller->rows();
    const QList<DisplayRow>& rows = model->rows();
    const auto holds = [&](const DisplayRow& row) { return row.contains(target); };
    // A loaded message outside the rows' window: the window goes to it first.
    const QScopedValueRollback<bool> moving(m_moving, true);
    if (std::none_of(rows.begin(), rows.end(), holds))
        m_controller->showRowsAround(target);
    const auto found = std::find_if(rows.begin(), rows.end(), holds);
    if (found == rows.end()) {
        m_controller->snack(u"That message is further back than what is loaded here."_s);
        return;
    }
    const QString id = found->message.id();
    const int typing = model->typingShown() ? 1 : 0;
    const int itemIndex = int(rows.size() - 1 - (found - rows.begin())) + typing;

    // Build the row when it is out of reach of the built ones, so its real
    // place is known; the motion then brings it to its spot.
    QMetaObject::invokeMethod(m_view, "forceLayout");
    QQuickItem* item = itemAtIndex(m_view, itemIndex);
    if (!item) {
        QMetaObject::invokeMethod(m_view, "positionViewAtIndex", Q_ARG(int, itemIndex), Q_ARG(int, kPositionCenter));
        item = itemAtIndex(m_view, itemIndex);
    }
    if (!item)
        return;
    // Alignment 0 puts the row's bottom on the list's bottom, 1 its top on the list's top.
    const double viewport = m_view->height();
    const double wanted = item->y() + item->height() - viewport + kJumpAlignment * (viewport - item->height());
    const double oldest = number(m_view, "originY") - number(m_view, "topMargin");
    const double target_y = std::clamp(wanted, oldest, std::max(oldest, newestContentY()));
    QPointer<MessageListScroller> self(this);
    moveTo(target_y, kJumpMs, [self, id] {
        if (self)
            self->flashHighlight(id);
    });
}

void MessageListScroller::flashHighlight(const QString& messageId)
{
    if (!m_controller)
        return;
    m_controller->setHighlightId(messageId);
    // Only the latest jump's highlight ends here: an earlier jump's timer is
    // dropped with it, so it cannot clear a newer highlight.
    QPointer<ConversationController> controller = m_controller;
    m_highlightEnd = Clock::instance().schedule(std::chrono::milliseconds(kHighlightMs), [controller, messageId] {
        if (controller && controller->highlightId() == messageId)
            controller->setHighlightId({});
    });
}

QCoro::Task<> MessageListScroller::jumpToMessageId(QString messageId)
{
    QPointer<MessageListScroller> self(this);
    auto findLoaded = [&]() -> const Message* {
        const Conversation* conversation = self && self->m_controller ? self->m_controller->conversation() : nullptr;
        if (!conversation)
            return nullptr;
        const QList<Message>& messages = conversation->messages();
        const auto last
            = std::find_if(messages.rbegin(), messages.rend(), [&](const Message& m) { return m.id() == messageId; });
        return last == messages.rend() ? nullptr : &*last;
    };
    const Message* found = findLoaded();
    try {
        for (int page = 0; !found && page < kMaxPagesToFind; ++page) {
            if (!self || !self->m_controller)
                co_return;
            const Conversation* conversation = self->m_controller->conversation();
            AppState* state = self->m_controller->state();
            if (!conversation || !state || conversation->historyComplete())
                break;
            const int loaded = co_await state->chats().loadOlderMessages(self->m_controller->contactId());
            if (loaded == 0)
                break;
            found = findLoaded();
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"jump_to_message"_s, error);
    }
    if (!self || !self->m_controller)
        co_return;
    if (!found || found->deleted()) {
        self->m_controller->snack(u"That message is no longer in this chat."_s);
        co_return;
    }
    // Shown as a list of one hit: outlined, blinking, with the bar, and
    // brought into view once the rebuilt list has laid it out.
    self->m_controller->hits()->showHits({ *found });
}

void MessageListScroller::scrollToBottom()
{
    if (!hasPosition())
        return;
    // A window that left the newest message goes back to it first.
    const QScopedValueRollback<bool> moving(m_moving, true);
    if (m_controller && !m_controller->rows()->window().live())
        m_controller->settleAtNewest();
    // A send asks before the list has laid out the new row: without the
    // layout the end would be the old one, and the motion would hold the
    // list there (the top row cut off) while the row comes in.
    QMetaObject::invokeMethod(m_view, "forceLayout");
    if (m_fit)
        m_fit->fitNow();
    if (maxExtent() == 0) {
        // Everything shows: nothing to move, and no motion that could pin
        // the list against a row that comes in later.
        if (m_motion)
            m_motion->stop();
        QMetaObject::invokeMethod(m_view, "positionViewAtBeginning");
        return;
    }
    QPointer<QQuickItem> view = m_view;
    moveTo(newestContentY(), kToBottomMs, [view] {
        // Rows built on the way may change the estimate of the end.
        if (view)
            QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    });
}

void MessageListScroller::moveTo(double contentY, int ms, std::function<void()> done)
{
    if (m_motion)
        m_motion->stop();
    auto* motion = new QPropertyAnimation(m_view, "contentY", this);
    motion->setDuration(ms);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    motion->setEndValue(contentY);
    connect(motion, &QAbstractAnimation::finished, this, [done = std::move(done)] { done(); });
    m_motion = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void MessageListScroller::openQuotedFlash(const QString& storyId)
{
    AppState* state = m_controller->state();
    if (!state)
        return;
    const std::vector<StoryItem>& stories = state->storeBacked().stories;
    const auto last
        = std::find_if(stories.rbegin(), stories.rend(), [&](const StoryItem& story) { return story.id == storyId; });
    if (last == stories.rend() || last->expires < Clock::instance().nowMs()) {
        m_controller->snack(u"That Flash has ended."_s);
        return;
    }
    HomeRoutes::instance()->pushPage(m_view, u"StoryViewer"_s,
        { { u"storyId"_s, last->id }, { u"author"_s, last->mine ? QString() : last->author } });
}

void MessageListScroller::openQuotedPhoto(const QString& marker)
{
    AppState* state = m_controller->state();
    if (!state)
        return;
    const std::optional<QString> owner = profilePhotoOwner(marker);
    if (owner && owner == state->values().accountId) {
        openProfilePicViewer(m_view, ownAvatarView(*state, m_controller->selfInitials()), nullptr);
        return;
    }
    m_controller->openPartnerAvatar(m_view);
}

} // namespace velkani
