#pragma once

// MessageListScroller: how the message list moves. The list runs bottom to
// top, so its offset is the distance from the newest end. On every offset
// change it keeps the scrolled-away flag (the way-down button) and the
// floating date label up to date and moves the rows' window: near the
// oldest rows it shows the page before them, from the loaded messages or
// the store; near the newest rows of a window that left the newest message
// the page after them; back at the newest end the window lets the far
// pages go. It answers the controller's jumps: a quote
// or a found message is brought to 35 % above the list's bottom and
// flash-highlighted, a Flash quote opens the Flash, a profile-photo quote
// its viewer; and it scrolls back to the newest message after a send.

#include "app/models/message_clock.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/message_list_fit.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ScheduledCall;

class MessageListScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velkani::ConversationController* controller READ controller WRITE setController NOTIFY wiringChanged)
    // The message list (a ListView laid out bottom to top).
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY wiringChanged)
    // What keeps the list's height; fitted before a scroll to the end.
    Q_PROPERTY(velkani::MessageListFit* fit MEMBER m_fit NOTIFY wiringChanged)
    // The list is more than kAwayPx from its newest end.
    Q_PROPERTY(bool scrolledAway READ scrolledAway NOTIFY scrolledAwayChanged)
    // The date of the topmost visible row while scrolled away; empty otherwise.
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY dateLabelChanged)
public:
    static constexpr double kAwayPx = 300;
    static constexpr double kOlderPagePx = 600;
    static constexpr double kJumpAlignment = 0.35;
    static constexpr int kJumpMs = 260;
    static constexpr int kHighlightMs = 1400;
    static constexpr int kToBottomMs = 250;
    // How many older pages opening at a message may load to find it.
    static constexpr int kMaxPagesToFind = 60;

    explicit MessageListScroller(QObject* parent = nullptr);
    ~MessageListScroller() override;

    ConversationController* controller() const { return m_controller; }
    void setController(ConversationController* controller);
    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    bool scrolledAway() const { return m_away; }
    const QString& dateLabel() const { return m_dateLabel; }

    // The distance from the newest end and the largest such distance; both
    // 0 while the list has no scroll position.
    double offset() const;
    double maxExtent() const;

    // The scroll listener: flag, label, older page.
    Q_INVOKABLE void onScroll();
    // A quote's reference, a wire id or a local id.
    Q_INVOKABLE void jumpToMessage(const QString& target);
    // Opening at a message: loads older pages until it is loaded, then jumps.
    QCoro::Task<> jumpToMessageId(QString messageId);
    Q_INVOKABLE void scrollToBottom();

Q_SIGNALS:
    void wiringChanged();
    void scrolledAwayChanged();
    void dateLabelChanged();

private:
    bool hasPosition() const;
    double newestContentY() const;
    void setDateLabel(const QString& label);
    // The row shown by the topmost list item that reaches into the viewport.
    const DisplayRow* topmostVisibleRow() const;
    // Near the oldest rows: the page before them, loading it when needed.
    void showOlder();
    void requestOlderPage();
    // Runs a move of the rows' window, answering what it answered; the row
    // at the top of the view stands where it stood.
    bool movingWindow(bool (ConversationController::*move)());
    // Rows put in under the list's bottom row while it shows go in at its
    // place and push every row above it up, out of the built ones (the
    // list builds only what it shows), so the top row would be lost. With
    // the window's newest row in view, the list is lifted just clear of it
    // for the move; true when it was.
    bool liftClearOfNewestRow();
    // A change of the message order works the showing date label out again.
    void followOrder();
    void openQuotedFlash(const QString& storyId);
    void openQuotedPhoto(const QString& marker);
    // Animates the list's contentY; `done` runs when the motion ends
    // (not when a later motion interrupts it).
    void moveTo(double contentY, int ms, std::function<void()> done);
    void flashHighlight(const QString& messageId);

    QPointer<ConversationController> m_controller;
    QPointer<QQuickItem> m_view;
    QPointer<MessageListFit> m_fit;
    QMetaObject::Connection m_scrollConnection;
    bool m_away = false;
    // A window move is under way: its own scrolling moves nothing more.
    bool m_moving = false;
    QString m_dateLabel;
    std::optional<MessageOrder> m_order;
    QPointer<QPropertyAnimation> m_motion;
    std::unique_ptr<ScheduledCall> m_highlightEnd;
};

} // namespace velkani
