/*
 * Runs the lost-device code page and words the cover shown while this device is being erased. The
 * page's slots start coroutines that fetch the current AppState, wait on it or on a sheet, and
 * then check what is still alive before touching the page. A QPointer to the controller guards its
 * members, and stillShown() guards the window and the state the flow began with. The cover keeps
 * nothing of its own: its words are worked out from the state's lost phase at each read.
 */
#include "lost_device_screens.h"

#include "account_flows.h"
#include "account_texts.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "pin_flows.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Kept as source text; runCancel() passes it through tx() when the flow starts.
const QString kCancelled = u"Any open report is cancelled. A device that already erased itself stays erased."_s;

} // namespace

LostDeviceCodeController::LostDeviceCodeController(QObject* parent) : QObject(parent)
{
    // Without a ScreenSecurity for the window m_secure stays empty, and the page works without the
    // hold. Otherwise the hold lasts as long as the controller.
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
}

LostDeviceCodeController::~LostDeviceCodeController() = default;

QString LostDeviceCodeController::supportAddress()
{
    return Deployment::current().webOrigin + u"/support.html"_s;
}

void LostDeviceCodeController::load()
{
    // m_loading turns false once the code has been read and m_reading covers the wait, so repeated
    // calls start no second read. With no state, neither flag changes and a later call can try
    // again.
    if (m_loading && !m_reading)
        readCode();
}

QCoro::Task<> LostDeviceCodeController::readCode()
{
    QPointer<LostDeviceCodeController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_reading = true;
    auto reading = state->account().lostDevice().lostDeviceCode();
    const std::optional<QString> code = co_await std::move(reading);
    // The page may have closed during the wait; its members must not be touched then.
    if (!self)
        co_return;
    // No code becomes an empty string, which the page tells apart from "not read yet" by
    // m_loading.
    m_code = code.value_or(QString());
    m_loading = false;
    m_reading = false;
    Q_EMIT changed();
}

void LostDeviceCodeController::reportOthers(QQuickItem* context)
{
    if (!m_busy)
        runReport(context);
}

QCoro::Task<> LostDeviceCodeController::runReport(QPointer<QQuickItem> context)
{
    QPointer<LostDeviceCodeController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    ConfirmArgs args;
    args.title = tx(u"Report my other devices lost?"_s);
    args.body = tx(u"Every OTHER device signed in to this account erases itself as soon as it hears of the report: "
                   u"a phone that is online usually hears at once, even locked or with Velkani not open; any other "
                   u"device, the next time Velkani is opened on it, before its PIN. Each tries to back up its chats "
                   u"first, encrypted. This device is not touched. If you still have one of them, it erases too. If "
                   u"this device joined your account in the last 72 hours, they are cut off at once and erase 48 "
                   u"hours later instead."_s);
    args.confirmLabel = tx(u"Report lost"_s);
    args.icon = u"phonelink_erase"_s;
    args.danger = true;
    auto asking = velkaniConfirm(context, std::move(args));
    const bool confirmed = co_await std::move(asking);
    // Nothing has been sent yet. If the account's state was replaced while the question was open,
    // the report must not go out for the new one.
    if (!confirmed || !self || !stillShown(context, state))
        co_return;
    m_busy = true;
    Q_EMIT changed();
    auto reporting = state->ownAccount().reportOtherDevicesLost();
    const std::optional<int> reported = co_await std::move(reporting);
    if (!self || !stillShown(context, state))
        co_return;
    m_busy = false;
    Q_EMIT changed();
    // The kind depends on whether there is a count, not on its size: a reported count of 0 still
    // gives "info", and only a missing count gives "error".
    flowNotice(context, lostReportNotice(reported, state->ownAccount().lostLane()), reported ? u"info"_s : u"error"_s);
}

void LostDeviceCodeController::cancel(QQuickItem* context)
{
    runCancel(context);
}

QCoro::Task<> LostDeviceCodeController::runCancel(QPointer<QQuickItem> context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // No member is used after this wait, so the flow needs no QPointer to the controller.
    auto cancelling = runCancelLostFlow(
        context, state, { tx(u"To cancel a report, type your Velkani PIN."_s), tx(kCancelled), u"info"_s, false });
    co_await std::move(cancelling);
}

LostCoverController::LostCoverController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &LostCoverController::changed);
}

bool LostCoverController::working() const
{
    const AppState* state = AppScope::instance().state();
    // A missing state counts as working, so the cover never says "erased" unless the phase says
    // so.
    return !state || state->values().lostPhase != LostPhase::erased;
}

QString LostCoverController::title() const
{
    return working() ? tx(u"This device was reported lost"_s) : tx(u"This device has been erased"_s);
}

QString LostCoverController::text() const
{
    if (working())
        return tx(u"Its owner reported it lost. Velkani is backing up the chats, encrypted, and will then erase "
                  u"everything on it. Nothing on it will be shown."_s);
    const AppState* state = AppScope::instance().state();
    // The backup is mentioned only when it succeeded; otherwise the text below tells of the erase
    // alone.
    if (state && state->account().lostDevice().backupOk())
        return tx(u"Its owner reported it lost. The chats on it were backed up, encrypted with the owner\u2019s "
                  u"recovery phrase, and everything on this device is gone."_s);
    return tx(u"Its owner reported it lost. Everything on this device is gone."_s);
}

} // namespace velkani
