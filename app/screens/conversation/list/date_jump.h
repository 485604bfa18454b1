#pragma once

// The "Scroll To" sheet of a chat: a calendar day picked as month, day and
// year, and the jump to the loaded message nearest that day's local
// midnight, loading older pages (at most 60) until the oldest loaded
// message is at or before it. The sheet's choices are kept valid as they
// change: the day never passes the last day of the chosen month.

#include "app/models/message.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ConversationController;

struct DateJumpRules {
    // Years offered from this one on.
    static constexpr int kFirstYear = 2026;
    static constexpr int kMaxPages = 60;
    static constexpr int kSettleMs = 60;
    // The option list's row height: it opens with the current value third.
    static constexpr int kOptionRowPx = 48;

    // Every year from 2026 to `currentYear`; only `currentYear` before 2026.
    static QList<int> yearsUpTo(int currentYear);
    static int daysIn(int year, int month);
    // "January" … "December".
    static QString monthName(int month);
    // Where the option list opens: (index − 2) rows down past the second row.
    static int optionListOffset(int index);
    // The index of the message whose order time lies nearest `targetMs`;
    // a tie goes to the earlier one. None for an empty list.
    static std::optional<qsizetype> nearestIndex(
        const QList<Message>& messages, qint64 targetMs, const std::function<qint64(const Message&)>& orderTime);
};

// Loads older pages of the controller's chat and jumps to the message
// nearest `day` at local midnight; "No messages in this chat yet." when
// there is none. Ends quietly when the screen goes meanwhile.
QCoro::Task<> scrollToDate(QPointer<ConversationController> controller, QDate day);

class DateJumpController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The conversation screen the jump acts on.
    Q_PROPERTY(velkani::ConversationController* chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(QList<int> years READ years CONSTANT)
    Q_PROPERTY(int year READ year WRITE setYear NOTIFY choiceChanged)
    Q_PROPERTY(int month READ month WRITE setMonth NOTIFY choiceChanged)
    Q_PROPERTY(int day READ day WRITE setDay NOTIFY choiceChanged)
    Q_PROPERTY(QString monthLabel READ monthLabel NOTIFY choiceChanged)
public:
    explicit DateJumpController(QObject* parent = nullptr);

    ConversationController* chat() const { return m_chat; }
    void setChat(ConversationController* chat);
    const QList<int>& years() const { return m_years; }
    int year() const { return m_year; }
    void setYear(int year);
    int month() const { return m_month; }
    void setMonth(int month);
    int day() const { return m_day; }
    void setDay(int day);
    QString monthLabel() const { return DateJumpRules::monthName(m_month); }

    // The option list of "month", "day" or "year": {value, label} rows.
    Q_INVOKABLE QVariantList options(const QString& which) const;
    Q_INVOKABLE int optionListOffset(const QString& which) const;
    // Starts the jump to the chosen day without waiting for it.
    Q_INVOKABLE void scrollTo();

Q_SIGNALS:
    void chatChanged();
    void choiceChanged();

private:
    void clampDay();

    QPointer<ConversationController> m_chat;
    QList<int> m_years;
    int m_year = 0;
    int m_month = 1;
    int m_day = 1;
};

} // namespace velkani
