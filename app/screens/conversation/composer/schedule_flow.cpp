/*
 * Schedules the composer's text and shows what is pending. scheduleLater() fixes the text and the
 * quoted reply before the delay sheet opens, computes the due time once a delay is chosen, and
 * clears the composer only after the state reports the entry as kept. Both coroutines use the
 * sheets in the anonymous namespace unless a hook is set.
 */
#include "app/screens/conversation/composer/schedule_flow.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/composer/reply_snippet.h"
#include "app/screens/conversation/composer/scheduled_list.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Passes the choices as label and delay maps, which QML can read; the number the route answers is
// the delay in seconds.
QCoro::Task<std::optional<int>> laterSheet(QQuickItem* over)
{
    QVariantList chips;
    for (const ScheduleFlow::Choice& choice : ScheduleFlow::choices())
        chips.append(QVariantMap { { u"label"_s, choice.label }, { u"delaySec"_s, choice.delaySec } });
    return awaitNumberRoute(over, u"ScheduleSheet.qml"_s, { { u"choices"_s, chips } });
}

QCoro::Task<> listSheet(QQuickItem* over, ScheduledList* list)
{
    auto closing = awaitRoute(over, u"ScheduledListSheet.qml"_s, { { u"list"_s, QVariant::fromValue(list) } });
    co_await std::move(closing);
}

} // namespace

const QList<ScheduleFlow::Choice>& ScheduleFlow::choices()
{
    static const QList<Choice> all { { u"In 30 min"_s, 1800 }, { u"In 1 hour"_s, 3600 }, { u"In 8 hours"_s, 28800 },
        { u"Tomorrow, this time"_s, 86400 } };
    return all;
}

// Shows the clock time without a day, so a text put off by 86400 seconds at 14:05 normally reads
// "Scheduled for 14:05".
QString ScheduleFlow::scheduledNotice(qint64 atMs)
{
    const QString clock = QDateTime::fromMSecsSinceEpoch(atMs, QTimeZone::systemTimeZone()).toString(u"HH:mm"_s);
    return u"Scheduled for "_s + clock + u" — sends when the app is open."_s;
}

QCoro::Task<> ScheduleFlow::scheduleLater()
{
    const QPointer<ScheduleFlow> self = this;
    const QString id = contactId();
    ComposerController* writer = composer();
    if (!writer || !alive(id))
        co_return;
    const QString text = writer->text().trimmed();
    if (text.isEmpty())
        co_return;
    // Copied before the wait, so a reply armed or dropped while the sheet is open does not alter
    // this entry.
    std::optional<QString> replyText;
    std::optional<QString> replyWire;
    if (const std::optional<Message> quoted = chat()->armedReply()) {
        replyText = replyQuoteSnippet(*quoted);
        replyWire = replyReferenceOf(*quoted);
    }
    auto choosing = chooseDelay ? chooseDelay() : laterSheet(page());
    const std::optional<int> delaySec = co_await std::move(choosing);
    if (!self || !delaySec || !alive(id))
        co_return;
    // Counted from the moment of choosing, not from the opening of the sheet. 1800 seconds add
    // 1,800,000 ms; the cast comes before the multiplication so that it is done in 64 bits.
    const qint64 at = Clock::instance().nowMs() + qint64(*delaySec) * 1000;
    const Conversation chatNow = *conversation();
    auto scheduling = state()->send().scheduleSend(chatNow, text, at, replyText, replyWire);
    const bool kept = co_await std::move(scheduling);
    // An entry that was not kept leaves the text and the reply in place for another try.
    if (!self || !kept || !alive(id) || !composer())
        co_return;
    composer()->setText(QString());
    chat()->clearReply();
    show(scheduledNotice(at), u"info"_s, NoticeSlot::kDefaultDurationMs);
}

QCoro::Task<> ScheduleFlow::manageScheduled()
{
    const QString id = contactId();
    if (!alive(id))
        co_return;
    // The coroutine owns the list and the sheet only borrows it, so the list must live until the
    // wait below ends.
    const auto list = std::make_unique<ScheduledList>(chat());
    auto showing = manage ? manage(list.get()) : listSheet(page(), list.get());
    co_await std::move(showing);
}

} // namespace velkani
