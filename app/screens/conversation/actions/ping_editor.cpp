/*
 * Holds one due time, m_at, which the boxes, the quick times and the pickers read or change.
 * Changes after construction go through setAt, which also takes away an old error. Saving checks
 * the inputs, then updates the stored Ping or adds a new one through the chats state, and save()
 * reports the result to QML as a signal. The sheet function at the end builds the content, waits
 * for the route to close and turns the id it answers into a Ping.
 */
#include "app/screens/conversation/actions/ping_editor.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_sheet.h"
#include "app/screens/conversation/actions/ping_times.h"
#include "app/screens/data/pings_shown.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/util/clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr int kYearsAhead = 5;

QDateTime nowLocal()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
}

QVariantMap choice(int value, const QString& label)
{
    return { { u"value"_s, value }, { u"label"_s, label } };
}

} // namespace

PingEditor::PingEditor(QObject* parent) : QObject(parent), m_at(defaultPingAt(nowLocal()))
{
}

void PingEditor::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
}

void PingEditor::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT inputsChanged();
}

void PingEditor::setPingId(const QString& id)
{
    if (id == m_pingId)
        return;
    m_pingId = id;
    const AppState* state = AppScope::instance().state();
    // An id that finds no Ping leaves the initial texts and the due time as they were. The fields
    // are filled before inputsChanged, so a binding that reads them again on the signal gets the
    // new values.
    if (const std::optional<Ping> ping = state && !id.isEmpty() ? state->chats().pingById(id) : std::nullopt) {
        m_initialName = ping->name;
        m_initialAction = ping->action;
        setAt(QDateTime::fromMSecsSinceEpoch(ping->at));
    }
    Q_EMIT inputsChanged();
}

QString PingEditor::quote() const
{
    AppState* state = AppScope::instance().state();
    const Message* message = state && !m_messageId.isEmpty() ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    return message ? tx(u"On: "_s) + message->preview() : QString();
}

QString PingEditor::month() const
{
    return monthName(m_at.date().month());
}

int PingEditor::hour() const
{
    // Hours 0 and 12 both leave 0 and show as 12; hour 15 shows as 3.
    const int h = m_at.time().hour() % 12;
    return h == 0 ? 12 : h;
}

QString PingEditor::minute() const
{
    return u"%1"_s.arg(m_at.time().minute(), 2, 10, QChar(u'0'));
}

QString PingEditor::ampm() const
{
    return tx(m_at.time().hour() >= 12 ? u"PM"_s : u"AM"_s);
}

QString PingEditor::summary() const
{
    const qint64 now = Clock::instance().nowMs();
    return pingWhen(m_at.toMSecsSinceEpoch(), now, QTimeZone::systemTimeZone()) + u" · "_s
        + pingDistance(m_at.toMSecsSinceEpoch(), now);
}

void PingEditor::quick(const QString& which)
{
    // A name other than "hour" or "evening" counts as tomorrow morning.
    const QuickPing pick = which == u"hour" ? QuickPing::inAnHour
        : which == u"evening"               ? QuickPing::thisEvening
                                            : QuickPing::tomorrowMorning;
    setAt(quickPingAt(pick, nowLocal()));
}

QVariantList PingEditor::choices(const QString& box) const
{
    QVariantList values;
    if (box == u"day") {
        // The days follow the month now in m_at, so the list has to be asked for again after the
        // month or year changes.
        for (int d = 1; d <= m_at.date().daysInMonth(); ++d)
            values.append(choice(d, QString::number(d)));
    } else if (box == u"month") {
        for (int m = 1; m <= 12; ++m)
            values.append(choice(m, monthName(m)));
    } else if (box == u"year") {
        // The current year and the five after it, six values in all; current() uses the same
        // range.
        const int first = nowLocal().date().year();
        for (int y = first; y <= first + kYearsAhead; ++y)
            values.append(choice(y, QString::number(y)));
    } else if (box == u"hour") {
        for (int h = 1; h <= 12; ++h)
            values.append(choice(h, QString::number(h)));
    } else if (box == u"minute") {
        for (int m = 0; m < 60; m += 5)
            values.append(choice(m, u"%1"_s.arg(m, 2, 10, QChar(u'0'))));
    } else if (box == u"ampm") {
        values = { choice(0, tx(u"AM"_s)), choice(1, tx(u"PM"_s)) };
    }
    return values;
}

int PingEditor::current(const QString& box) const
{
    if (box == u"day")
        return day();
    if (box == u"month")
        return m_at.date().month();
    if (box == u"year") {
        const int first = nowLocal().date().year();
        // An old Ping can lie in a year the picker does not list, so the first listed year stands
        // in for it. The due time itself stays unchanged.
        return year() >= first && year() <= first + kYearsAhead ? year() : first;
    }
    if (box == u"hour")
        return hour();
    // Whole division brings the minute down to a listed step: 58 / 5 * 5 is 55. An existing Ping
    // keeps its 58 until a minute is picked.
    if (box == u"minute")
        return m_at.time().minute() / 5 * 5;
    if (box == u"ampm")
        return m_at.time().hour() >= 12 ? 1 : 0;
    return -1;
}

void PingEditor::pick(const QString& box, int value)
{
    // The hour box gives 1 to 12 without the half of the day, so the half comes from the current
    // time. In the afternoon 12 becomes 0 + 12, noon, and 3 becomes 15; in the morning 12 becomes
    // 0, midnight.
    const int afternoon = m_at.time().hour() >= 12 ? 12 : 0;
    PingParts parts;
    if (box == u"day")
        parts.day = value;
    else if (box == u"month")
        parts.month = value;
    else if (box == u"year")
        parts.year = value;
    else if (box == u"hour")
        parts.hour = value % 12 + afternoon;
    else if (box == u"minute")
        parts.minute = value;
    else if (box == u"ampm")
        parts.hour = m_at.time().hour() % 12 + (value == 1 ? 12 : 0);
    else
        return;
    // Parts left empty keep their value from m_at, and the day is clamped: 31 January with month 4
    // picked becomes 30 April.
    setAt(withPingParts(m_at, parts));
}

void PingEditor::save(const QString& name, const QString& action)
{
    // The lambda captures nothing and takes its values as parameters, because the closure is gone
    // after this statement while the coroutine may still be waiting; parameters are kept in its
    // frame. The QPointer shows afterwards whether the editor still exists.
    auto saving = [](QPointer<PingEditor> editor, QString name, QString action) -> QCoro::Task<> {
        auto checking = editor->saveNow(std::move(name), std::move(action));
        const std::optional<Ping> ping = co_await std::move(checking);
        if (editor && ping)
            Q_EMIT editor->saved(ping->id);
    }(QPointer<PingEditor>(this), name, action);
    // A QCoro task starts at once and runs on when its handle is dropped, so nobody has to hold
    // it.
    Q_UNUSED(saving);
}

// The strings are taken by value since the coroutine needs its own copies, and a refused save
// answers nullopt.
QCoro::Task<std::optional<Ping>> PingEditor::saveNow(QString name, QString action)
{
    if (m_busy)
        co_return std::nullopt;
    name = name.trimmed();
    action = action.trimmed();
    // One of the two is enough; both are trimmed first, so spaces alone count as empty.
    if (name.isEmpty() && action.isEmpty()) {
        setError(u"Give the Ping a name or an action."_s);
        co_return std::nullopt;
    }
    // A time equal to now is refused as well.
    if (m_at.toMSecsSinceEpoch() <= Clock::instance().nowMs()) {
        setError(u"Pick a moment in the future."_s);
        co_return std::nullopt;
    }
    // A QPointer, because the state can go away during the await below and is tested again after
    // it.
    const QPointer<AppState> state = AppScope::instance().state();
    const Conversation* chat = state ? state->loadedConversation(m_contactId) : nullptr;
    const std::optional<Ping> existing = state && editing() ? state->chats().pingById(m_pingId) : std::nullopt;
    // An edit needs the stored Ping but not a loaded chat; a new Ping needs the chat. Failing here
    // sets no error text.
    if (!state || (editing() ? !existing : !chat))
        co_return std::nullopt;
    m_busy = true;
    Q_EMIT busyChanged();
    const qint64 due = m_at.toMSecsSinceEpoch();
    if (existing) {
        auto updating = state->chats().updatePing(*existing, action, due, name);
        co_await std::move(updating);
        // Read back from the state by id, so the caller gets the Ping as stored after the update,
        // or none if it is no longer there.
        co_return state ? state->chats().pingById(existing->id) : std::nullopt;
    }
    // No await lies between looking up the chat and message and handing them to addPing, so the
    // pointers are not carried over a suspension. A message that is not loaded makes the Ping one
    // on the chat alone.
    const Message* message = m_messageId.isEmpty() ? nullptr : state->loadedMessage(m_contactId, m_messageId);
    auto adding = state->chats().addPing(*chat, message ? std::optional(*message) : std::nullopt, action, due, name);
    std::optional<Ping> added = co_await std::move(adding);
    co_return added;
}

void PingEditor::setAt(const QDateTime& at)
{
    // Cleared before the comparison, so picking the value already set still takes the error away.
    setError(QString());
    if (at == m_at)
        return;
    m_at = at;
    Q_EMIT atChanged();
}

void PingEditor::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QCoro::Task<std::optional<Ping>> showPingSheet(
    QPointer<QQuickItem> from, QString contactId, QString messageId, QString pingId)
{
    QQmlEngine* engine = from ? qmlEngine(from) : nullptr;
    if (!engine)
        co_return std::nullopt;
    QQmlComponent* content = messageSheet(
        engine, "PingSheet", { { "contactId", contactId }, { "messageId", messageId }, { "pingId", pingId } });
    KitSheets sheets;
    QObject* route = sheets.showSheet(from, content, pingId.isEmpty() ? u"Ping"_s : u"Edit Ping"_s);
    // The component has no parent yet, so without a route it must be deleted here.
    if (!route) {
        delete content;
        co_return std::nullopt;
    }
    // From here the route owns the component and deletes it along with itself.
    content->setParent(route);
    auto closing = routeClosed(route);
    const QVariant answer = co_await std::move(closing);
    // Fetched after the wait, since the sheet may stay open for long and the state can change
    // meanwhile. An empty answer means nothing was saved.
    AppState* state = AppScope::instance().state();
    if (!state || answer.toString().isEmpty())
        co_return std::nullopt;
    co_return state->chats().pingById(answer.toString());
}

} // namespace velkani
