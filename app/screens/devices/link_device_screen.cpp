/*
 * Runs the linking request and its polling as two coroutines over the shared DeviceLink. begin()
 * resets the page, waits for the QR text and starts the timer; each timer call arms the next one
 * and runs tick(), which polls once and then stops on failure or finishes onboarding on success.
 * Since the page can close or the user can regenerate during a wait, both coroutines hold a
 * QPointer to the controller and compare m_generation before they act on a result.
 */
#include "link_device_screen.h"

#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/account/device_link.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

DeviceLink* linkOfScope()
{
    AppState* state = AppScope::instance().state();
    return state ? &state->account().deviceLink() : nullptr;
}

} // namespace

LinkDeviceController::LinkDeviceController(QObject* parent) : QObject(parent)
{
    // A window without screen security leaves m_secure empty and the page works the same.
    // Otherwise the guard is released with the controller.
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
}

LinkDeviceController::~LinkDeviceController()
{
    stopPolling();
    if (DeviceLink* link = linkOfScope())
        link->cancelDeviceLink();
}

QString LinkDeviceController::code() const
{
    const DeviceLink* link = linkOfScope();
    // The digits wait for the QR text even if the link already has them, so a code is not shown
    // beside an empty or outdated QR.
    return link && !m_qrText.isEmpty() ? link->linkCode().value_or(QString()) : QString();
}

QString LinkDeviceController::statusKind() const
{
    // An error comes first because tick() sets m_stale together with m_error.
    if (!m_error.isEmpty())
        return u"error"_s;
    return m_stale ? u"stale"_s : u"waiting"_s;
}

QString LinkDeviceController::statusText() const
{
    if (!m_error.isEmpty())
        return m_error;
    if (m_stale)
        return tx(u"Still waiting — make sure both phones are online and that you scanned THIS code. Tap Regenerate "
                  u"for a fresh code."_s);
    return tx(u"Waiting for your primary phone…"_s);
}

QString LinkDeviceController::sessionLine() const
{
    const DeviceLink* link = linkOfScope();
    if (!link || !link->linkCode())
        return QString();
    return tx(u"Session "_s) + link->linkTag() + tx(u"  ·  checked "_s) + QString::number(link->linkPolls()) + u"×"_s;
}

QString LinkDeviceController::linkStatus() const
{
    const DeviceLink* link = linkOfScope();
    if (!link || !m_error.isEmpty())
        return QString();
    return tx(link->linkStatus().value_or(QString()));
}

void LinkDeviceController::start()
{
    begin(false);
}

void LinkDeviceController::regenerate()
{
    // The old request is dropped before begin(true) asks for a fresh one. The returned task may be
    // discarded, as a QCoro task starts at once and runs on without its handle.
    if (DeviceLink* link = linkOfScope())
        link->cancelDeviceLink();
    begin(true);
}

QCoro::Task<> LinkDeviceController::begin(bool fresh)
{
    QPointer<LinkDeviceController> self = this;
    DeviceLink* link = linkOfScope();
    if (!link)
        co_return;
    // Outdates any begin() or tick() still waiting: if Regenerate is tapped while generation 1
    // waits, the counter becomes 2 and the first result is ignored.
    const int generation = ++m_generation;
    stopPolling();
    m_polls = 0;
    m_stale = false;
    m_error.clear();
    m_qrText.clear();
    Q_EMIT changed();
    QString qr;
    try {
        auto beginning = link->beginDeviceLink(fresh);
        qr = co_await std::move(beginning);
    } catch (const std::exception& error) {
        // Without a request the page keeps its waiting line and no timer.
        EventLog::instance().logError(u"link_begin", error);
        co_return;
    }
    // The pointer is tested first, because m_generation may only be read while the controller
    // exists.
    if (!self || generation != m_generation)
        co_return;
    m_qrText = qr;
    schedulePoll();
    Q_EMIT changed();
}

void LinkDeviceController::schedulePoll()
{
    QPointer<LinkDeviceController> self = this;
    m_timer = Clock::instance().schedule(kPollEvery, [self] {
        if (!self)
            return;
        // Armed before the tick so that a stopPolling() inside tick() cancels this new call. The
        // other way round, a poll that failed at once would be followed by a fresh timer.
        self->schedulePoll();
        self->tick();
    });
}

// Cancels the next scheduled call only. A poll already waiting for its answer goes on, and tick()
// sorts out its result.
void LinkDeviceController::stopPolling()
{
    m_timer.reset();
}

QCoro::Task<> LinkDeviceController::tick()
{
    QPointer<LinkDeviceController> self = this;
    DeviceLink* link = linkOfScope();
    // A slow poll is not overlapped, and ticks meanwhile are not counted.
    if (m_polling || !link)
        co_return;
    m_polling = true;
    if (++m_polls >= kStalePolls)
        m_stale = true;
    // Taken before the wait, to tell afterwards whether the answer still belongs to the request on
    // screen.
    const int generation = m_generation;
    Q_EMIT changed();
    bool linked = false;
    std::optional<QString> failure;
    try {
        auto polling = link->pollDeviceLink();
        linked = co_await std::move(polling);
    } catch (const DeviceLinkError& error) {
        failure = error.sentence();
    } catch (const std::exception&) {
        failure = tx(u"Linking failed — regenerate and rescan."_s);
    }
    if (!self)
        co_return;
    // Cleared before the generation check: if an outdated poll returned with the flag still set,
    // each later tick would leave early and polling would stall.
    m_polling = false;
    if (generation != m_generation) {
        Q_EMIT changed();
        co_return;
    }
    // The timer stops for good here; only begin() clears the error and arms it again.
    if (failure) {
        m_error = *failure;
        m_stale = true;
        stopPolling();
    } else if (linked) {
        // Stopped first, so no further poll goes out while onboarding is being completed.
        stopPolling();
        AppState* state = AppScope::instance().state();
        auto completing = state->account().completeOnboarding();
        co_await std::move(completing);
        EventLog::instance().log(u"device", u"link_nav_home");
        // Completing onboarding is another wait in which the page can go away, hence the second
        // test. The signal is reached through `self` because the local `linked` hides its name.
        if (self)
            Q_EMIT self->linked();
        co_return;
    }
    Q_EMIT changed();
}

} // namespace velkani
