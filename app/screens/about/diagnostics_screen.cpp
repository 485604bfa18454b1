/*
 * Shows the event log, the network counters and a relay measurement, and lets the user copy, share
 * or clear the log. EventLog::changed drives refresh(), which refills the list model, reads the
 * meter lines again and emits changed(). The probe keeps its own state in m_probing, m_report and
 * m_probeFailed, which netTextFor() and verdict() can put into words. Sharing, clearing and
 * probing are coroutines that hold QPointers, because the screen may be gone when they resume.
 */
#include "app/screens/about/diagnostics_screen.h"

#include "app/diag/event_log.h"
#include "app/diag/net_meter.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/net/relay/velkani_http.h"
#include "app/platform/share_sheet.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani {

void DiagnosticsEvents::reset(const std::deque<DiagEvent>& events)
{
    beginResetModel();
    // Copies in reverse, so the log's last event becomes row 0. The begin and end calls must
    // enclose the swap, or views would keep indexes into the old rows.
    m_events.assign(events.rbegin(), events.rend());
    endResetModel();
}

int DiagnosticsEvents::rowCount(const QModelIndex& parent) const
{
    // The model is a flat list, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant DiagnosticsEvents::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_events.size()))
        return {};
    const DiagEvent& event = m_events[size_t(index.row())];
    switch (role) {
    case ActionRole:
        return event.action;
    case CategoryRole:
        return event.cat;
    case ToneRole:
        return DiagnosticsController::tone(event.cat);
    case DataRole:
        // An event without data yields an empty string rather than an invalid variant, so the role
        // has one type for every row.
        return event.data ? DiagnosticsController::dataText(*event.data) : QString();
    case TimeRole:
        return DiagnosticsController::hhmmss(event.t);
    default:
        return {};
    }
}

QHash<int, QByteArray> DiagnosticsEvents::roleNames() const
{
    // Delegates bind to these names, so a change here must be made in the QML as well; DataRole
    // goes by "dataText".
    return { { ActionRole, "action" }, { CategoryRole, "category" }, { ToneRole, "tone" }, { DataRole, "dataText" },
        { TimeRole, "time" } };
}

DiagnosticsController::DiagnosticsController(QObject* parent) : QObject(parent)
{
    // The signal reports later changes only, so the first fill is done by hand below.
    connect(&EventLog::instance(), &EventLog::changed, this, &DiagnosticsController::refresh);
    refresh();
}

void DiagnosticsController::refresh()
{
    m_model.reset(EventLog::instance().events());
    m_meterLines = NetMeter::instance().lines();
    Q_EMIT changed();
}

QString DiagnosticsController::verdict(int warmMs)
{
    // The limits belong to the worse class: 149 ms is good, 150 to 399 ms is fair, and 400 ms is
    // poor.
    if (warmMs < 150)
        return u"good \u2014 nothing here needs adapting"_s;
    if (warmMs < 400)
        return u"fair \u2014 messaging fine, large media will feel it"_s;
    return u"poor \u2014 this is the network Velkani's adaptations are for"_s;
}

QString DiagnosticsController::netTextFor(const std::optional<NetQualityReport>& report, bool probeFailed)
{
    // A report takes precedence over the failure flag. The jitter figure is the report's spread,
    // and the verdict rests on the warm time alone.
    if (report)
        return tx(u"Relay round trip: cold "_s) + QString::number(report->cold) + tx(u" ms \u00b7 warm "_s)
            + QString::number(report->warm) + tx(u" ms \u00b7 jitter "_s) + QString::number(report->spread)
            + u" ms \u2014 "_s + tx(verdict(report->warm));
    if (probeFailed)
        return u"Relay unreachable from here \u2014 the chat banner explains which kind of unreachable."_s;
    return u"Measure this network against our relay \u2014 four requests, nothing else, nothing stored off-device."_s;
}

QString DiagnosticsController::tone(QStringView category)
{
    if (category == u"relay")
        return u"brand"_s;
    if (category == u"msg")
        return u"green"_s;
    if (category == u"media")
        return u"magenta"_s;
    if (category == u"contact")
        return u"amber"_s;
    if (category == u"error")
        return u"danger"_s;
    // Categories without a colour of their own end here, so a new one needs no change to be shown.
    return u"muted"_s;
}

QString DiagnosticsController::hhmmss(std::chrono::microseconds t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(u"HH:mm:ss"_s);
}

QString DiagnosticsController::dataText(const Json& data)
{
    if (!data.is_object())
        return qstr(data.dump());
    QStringList entries;
    // Only the top level is laid out for reading: strings lose their quotes and nested values stay
    // JSON, so {"a":"x","b":{"c":1}} reads {a: x, b: {"c":1}}.
    for (const auto& [key, value] : data.items())
        entries << qstr(key) + u": "_s + (value.is_string() ? value.get<QString>() : qstr(value.dump()));
    return u'{' + entries.join(u", "_s) + u'}';
}

void DiagnosticsController::copy(QQuickItem* context)
{
    try {
        QGuiApplication::clipboard()->setText(EventLog::instance().exportText());
        showVelkaniSnack(context, NoticeArgs { u"Diagnostics copied to clipboard"_s, u"success"_s });
    } catch (const std::exception& error) {
        showVelkaniSnack(
            context, NoticeArgs { tx(u"Copy failed \u2014 "_s) + EventLog::ownErrText(error), u"error"_s });
    }
}

void DiagnosticsController::share(QQuickItem* context)
{
    // The returned task is not kept; a QCoro task starts at once and runs on after its handle is
    // dropped.
    runShare(this, context);
}

QCoro::Task<> DiagnosticsController::runShare(QPointer<DiagnosticsController> self, QPointer<QQuickItem> context)
{
    try {
        EventLog& log = EventLog::instance();
        auto saving = log.saveToFile();
        const std::optional<QString> path = co_await std::move(saving);
        if (!path) {
            // Both pointers are tested after the wait, since the controller or the item may have
            // been destroyed meanwhile; then the failure passes without a notice.
            if (self && context)
                showVelkaniSnack(context, NoticeArgs { u"Could not prepare file"_s, u"error"_s });
            co_return;
        }
        ShareRequest request;
        request.subject = u"Velkani diagnostics ("_s + log.sessionId() + u')';
        request.files = { ShareFile { *path, u"text/plain"_s } };
        auto sharing = shareThroughSheet(context, std::move(request));
        co_await std::move(sharing);
    } catch (const std::exception& error) {
        if (self && context)
            showVelkaniSnack(
                context, NoticeArgs { tx(u"Share failed \u2014 "_s) + EventLog::ownErrText(error), u"error"_s });
    }
}

void DiagnosticsController::clear(QQuickItem* context)
{
    runClear(context);
}

QCoro::Task<> DiagnosticsController::runClear(QPointer<QQuickItem> context)
{
    // Needs no controller: the log is cleared even if the screen closes, and only the notice
    // depends on `context`. The rows are not touched here, as they follow EventLog::changed.
    auto clearing = EventLog::instance().clear();
    co_await std::move(clearing);
    if (context)
        showVelkaniSnack(context, NoticeArgs { u"Diagnostics cleared"_s, u"success"_s });
}

void DiagnosticsController::runNetProbe()
{
    // One probe runs at a time; further calls are ignored until probe() resets the flag.
    if (m_probing)
        return;
    m_probing = true;
    // A shown report stays until the new one arrives.
    m_probeFailed = false;
    // Emitted before the probe starts, so the view can show the running state during the wait.
    Q_EMIT changed();
    probe(this);
}

QCoro::Task<> DiagnosticsController::probe(QPointer<DiagnosticsController> self)
{
    const AppState* state = AppScope::instance().state();
    const QString base = state ? state->relayBaseUrl() : QString();
    std::optional<NetQualityReport> report;
    try {
        // Through the relay's own connections (its resolver and trust), as
        // the app reaches it, each request on a connection of its own.
        auto measuring = NetQuality::measure(base, std::make_shared<RelayConnectionFactory>());
        report = co_await std::move(measuring);
    } catch (const std::exception&) {
        // A thrown error ends up like a measurement without a result: both leave the report empty,
        // which the code below treats as unreachable.
        report.reset();
    }
    // If the controller went during the measurement, the result is neither stored nor logged.
    if (!self)
        co_return;
    self->m_probing = false;
    // Overwrites the earlier report even with an empty one; otherwise netTextFor() would go on
    // showing old figures after a failed probe. All three members are set before changed(), so its
    // listeners see them in agreement.
    self->m_report = report;
    self->m_probeFailed = !report;
    Q_EMIT self->changed();
    if (report)
        EventLog::instance().log(u"net", u"quality",
            Json { { "cold", report->cold }, { "warm", report->warm }, { "spread", report->spread } });
    else
        EventLog::instance().log(u"net", u"quality_unreachable");
}

} // namespace velkani
