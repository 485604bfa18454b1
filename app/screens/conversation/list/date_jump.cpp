/*
 * Keeps a valid year, month and day for the picker and carries out the jump to the chosen day. The
 * setters refuse values that are out of range, then trim the day to the chosen month before they
 * signal. The jump is a coroutine of its own: it pages back through history until the target time
 * is covered, pauses, then picks the nearest loaded message. It looks the chat up again after
 * every wait, because the screen may have closed or moved to another contact.
 */
#include "app/screens/conversation/list/date_jump.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/util/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>

#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The chat is still open on the screen the jump began on.
const Conversation* openChat(const QPointer<ConversationController>& controller, const QString& contactId)
{
    // A live controller is not enough: the same screen may by now show another contact.
    if (!controller || controller->contactId() != contactId)
        return nullptr;
    return controller->conversation();
}

} // namespace

QList<int> DateJumpRules::yearsUpTo(int currentYear)
{
    // Gives a list of one, so the result is never empty: 2024 yields just 2024, while 2028 yields
    // 2026, 2027 and 2028.
    if (currentYear < kFirstYear)
        return { currentYear };
    QList<int> years;
    for (int y = kFirstYear; y <= currentYear; ++y)
        years.append(y);
    return years;
}

int DateJumpRules::daysIn(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

QString DateJumpRules::monthName(int month)
{
    static const QStringList names { u"January"_s, u"February"_s, u"March"_s, u"April"_s, u"May"_s, u"June"_s,
        u"July"_s, u"August"_s, u"September"_s, u"October"_s, u"November"_s, u"December"_s };
    return month >= 1 && month <= 12 ? names[month - 1] : QString();
}

int DateJumpRules::optionListOffset(int index)
{
    // Index 5 opens at (5 − 2) × 48 = 144 px, which puts it third; indexes 0 to 2 open at the top.
    return index > 2 ? (index - 2) * kOptionRowPx : 0;
}

std::optional<qsizetype> DateJumpRules::nearestIndex(
    const QList<Message>& messages, qint64 targetMs, const std::function<qint64(const Message&)>& orderTime)
{
    std::optional<qsizetype> best;
    qint64 bestGap = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const qint64 gap = std::abs(orderTime(messages[i]) - targetMs);
        // Strictly smaller, so the first of equals stays: gaps 5, 3, 3 give index 1. The scan does
        // not rely on the list being sorted.
        if (!best || gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

QCoro::Task<> scrollToDate(QPointer<ConversationController> controller, QDate day)
{
    const QString contactId = controller ? controller->contactId() : QString();
    const qint64 targetMs = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    for (int page = 0; page < DateJumpRules::kMaxPages; ++page) {
        const Conversation* chat = openChat(controller, contactId);
        if (!chat)
            co_return;
        AppState* state = controller->state();
        const QList<Message>& loaded = chat->messages();
        // The emptiness test must come before first(), which needs an element. Paging stops once
        // the oldest loaded message is at or before the target, since older pages could then only
        // lie further away.
        if (!state || loaded.isEmpty() || chat->historyComplete()
            || state->chats().orderTime(loaded.first()) <= targetMs)
            break;
        auto loading = state->chats().loadOlderMessages(contactId);
        const int came = co_await std::move(loading);
        // A page that brings nothing would leave the next round with the same state, so the loop
        // ends here.
        if (came == 0)
            break;
    }
    if (!openChat(controller, contactId))
        co_return;
    co_await delayFor(std::chrono::milliseconds(DateJumpRules::kSettleMs));
    // Fetched anew, because pointers taken before the pause may no longer be valid.
    const Conversation* chat = openChat(controller, contactId);
    AppState* state = chat ? controller->state() : nullptr;
    if (!state)
        co_return;
    const QList<Message>& loaded = chat->messages();
    const std::optional<qsizetype> nearest = DateJumpRules::nearestIndex(
        loaded, targetMs, [state](const Message& m) { return state->chats().orderTime(m); });
    if (!nearest) {
        controller->snack(u"No messages in this chat yet."_s);
        co_return;
    }
    const Message& target = loaded[*nearest];
    controller->jumpToMessage(target.wireId().value_or(target.id()));
}

DateJumpController::DateJumpController(QObject* parent) : QObject(parent)
{
    const QDate today = Clock::instance().nowLocal().date();
    m_years = DateJumpRules::yearsUpTo(today.year());
    m_year = m_years.contains(today.year()) ? today.year() : m_years.last();
    m_month = today.month();
    m_day = today.day();
    clampDay();
}

void DateJumpController::setChat(ConversationController* chat)
{
    if (m_chat == chat)
        return;
    m_chat = chat;
    Q_EMIT chatChanged();
}

void DateJumpController::setYear(int year)
{
    if (!m_years.contains(year) || year == m_year)
        return;
    m_year = year;
    // Must precede the signal, so readers never see an impossible date: 29 February 2028 becomes
    // 28 when the year changes to 2027.
    clampDay();
    Q_EMIT choiceChanged();
}

void DateJumpController::setMonth(int month)
{
    if (month < 1 || month > 12 || month == m_month)
        return;
    m_month = month;
    // From 31 January, choosing April gives day 30; going back to January keeps 30, as the earlier
    // day is not remembered.
    clampDay();
    Q_EMIT choiceChanged();
}

void DateJumpController::setDay(int day)
{
    // A day past the month's end is ignored here, not trimmed.
    if (day < 1 || day > DateJumpRules::daysIn(m_year, m_month) || day == m_day)
        return;
    m_day = day;
    Q_EMIT choiceChanged();
}

void DateJumpController::clampDay()
{
    m_day = std::min(m_day, DateJumpRules::daysIn(m_year, m_month));
}

QVariantList DateJumpController::options(const QString& which) const
{
    QVariantList rows;
    const auto add = [&rows](int value, const QString& label) {
        rows.append(QVariantMap { { u"value"_s, value }, { u"label"_s, label } });
    };
    if (which == u"month") {
        for (int m = 1; m <= 12; ++m)
            add(m, DateJumpRules::monthName(m));
    } else if (which == u"day") {
        for (int d = 1; d <= DateJumpRules::daysIn(m_year, m_month); ++d)
            add(d, QString::number(d));
    } else if (which == u"year") {
        for (int y : m_years)
            add(y, QString::number(y));
    }
    return rows;
}

int DateJumpController::optionListOffset(const QString& which) const
{
    // Months and days count from 1 but rows from 0, so May is row 4 and opens at 96 px.
    if (which == u"month")
        return DateJumpRules::optionListOffset(m_month - 1);
    if (which == u"day")
        return DateJumpRules::optionListOffset(m_day - 1);
    return DateJumpRules::optionListOffset(int(m_years.indexOf(m_year)));
}

void DateJumpController::scrollTo()
{
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // It holds its own copies of the chat pointer and the date, so it does not need this
    // controller afterwards.
    scrollToDate(m_chat, QDate(m_year, m_month, m_day));
}

} // namespace velkani
