/*
 * Builds the linked devices page from the app state at each read and runs its two slow jobs,
 * fetching the list and revoking a device. The controller itself stores only the refreshing flag.
 * A revoke goes from openActions to runActions, which shows the actions sheet and hands it
 * _confirmRevoke as the removal step; that one asks the user and then calls the account. The page
 * can go away during any wait, so the coroutines hold it through QPointer and test it afterwards.
 */
#include "devices_screen.h"

#include "account_flows.h"
#include "account_texts.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "pin_flows.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A missing or non-string field reads as empty, so an incomplete record still makes a row.
QString textOf(const Json& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

bool flagOf(const Json& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

DevicesScreenController::DevicesScreenController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &DevicesScreenController::changed);
}

QVariantList DevicesScreenController::devices() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    const OwnDevices& own = state->account().ownDevices();
    QVariantList rows;
    for (const Json& record : own.devices()) {
        const QString id = textOf(record, "device_id");
        const QString label = textOf(record, "label");
        // The own id is optional and is tested before it is read; while there is none, no row is
        // tagged as this device.
        const bool thisDevice = own.deviceId() && *own.deviceId() == id;
        const bool blocked = flagOf(record, "blocked");
        rows.append(QVariantMap { { u"deviceId"_s, id }, { u"label"_s, label.isEmpty() ? tx(u"Device"_s) : label },
            { u"primary"_s, flagOf(record, "is_primary") }, { u"thisDevice"_s, thisDevice }, { u"blocked"_s, blocked },
            { u"times"_s, deviceTimes(record) }, { u"actions"_s, !thisDevice && !blocked } });
    }
    return rows;
}

QStringList DevicesScreenController::noticeLines() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QStringList lines;
    for (const Json& notice : state->account().accountControl().securityNotices()) {
        // Takes the first ten in the order the state gives them; nothing is sorted here.
        if (lines.size() == kNoticeLines)
            break;
        // A notice without a readable time keeps its line, with nothing after the dot.
        std::optional<QDateTime> at;
        if (const auto found = notice.find("at"); found != notice.end())
            at = relayTime(*found);
        lines.append(securityNoticeTitle(notice) + u" \u00b7 "_s + _when(at));
    }
    return lines;
}

QString DevicesScreenController::signedOutTitle() const
{
    const AppState* state = AppScope::instance().state();
    return signedOutTitleFor(state ? state->account().ownDevices().replacedDevices().size() : 0);
}

QString DevicesScreenController::signedOutTitleFor(qsizetype n)
{
    if (n == 0)
        return {};
    if (n == 1)
        return tx(u"An older device was signed out"_s);
    return QString::number(n) + tx(u" older devices were signed out"_s);
}

void DevicesScreenController::refresh()
{
    // A pull made while a fetch is running is dropped, so two fetches never overlap on this page.
    if (!m_refreshing)
        runRefresh();
}

QCoro::Task<> DevicesScreenController::runRefresh()
{
    QPointer<DevicesScreenController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Set before the first wait: the coroutine runs at once up to that point, so the next
    // refresh() already sees the flag.
    m_refreshing = true;
    Q_EMIT changed();
    auto fetching = state->account().refreshDevices();
    co_await std::move(fetching);
    // The controller may have been destroyed during the fetch, so no member may be touched before
    // this test.
    if (!self)
        co_return;
    m_refreshing = false;
    Q_EMIT changed();
}

void DevicesScreenController::openActions(QQuickItem* context, const QString& deviceId, const QString& label)
{
    runActions(context, deviceId, label);
}

// The arguments are taken by value because openActions receives references that may be gone by the
// time the sheet is answered.
QCoro::Task<> DevicesScreenController::runActions(QPointer<QQuickItem> context, QString deviceId, QString label)
{
    AppState* state = AppScope::instance().state();
    if (!state || !context)
        co_return;
    // The removal step runs later, from within the sheet's flow, so it tests the context again. It
    // passes the strings on by value, which gives _confirmRevoke its own copies to hold through
    // its waits.
    auto acting = showDeviceActions(context, state, deviceId, label, [context, deviceId, label]() -> QCoro::Task<> {
        if (!context)
            co_return;
        auto revoking = _confirmRevoke(context, deviceId, label);
        co_await std::move(revoking);
    });
    co_await std::move(acting);
}

QCoro::Task<> _confirmRevoke(QQuickItem* context, QString deviceId, QString label)
{
    // Wrapped before the first wait, since the raw pointer can't tell whether the item still
    // exists after the dialog.
    const QPointer<QQuickItem> shown = context;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    ConfirmArgs args;
    args.title = tx(u"Revoke this device?"_s);
    args.body = u"\""_s + label + u"\""_s
        + tx(u" leaves your identity\u2019s registry and stops receiving your messages. It still holds your recovery "
             u"phrase, which cannot be taken back: if it is lost or in someone else\u2019s hands, start a new "
             u"identity."_s);
    args.confirmLabel = tx(u"Revoke"_s);
    args.icon = u"phonelink_erase"_s;
    args.danger = true;
    auto asking = velkaniConfirm(context, std::move(args));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !stillShown(shown, state))
        co_return;
    auto revoking = state->account().revokeDevice(deviceId);
    // None means the device was revoked; a text is the reason it was not, shown only if the page
    // still stands.
    const std::optional<QString> refusal = co_await std::move(revoking);
    if (refusal && stillShown(shown, state))
        flowNotice(shown, *refusal, u"error"_s);
}

} // namespace velkani
