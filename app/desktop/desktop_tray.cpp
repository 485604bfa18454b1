/*
 * Turns a request to close the window into hiding or minimising it until a real quit is under way.
 * preRun installs the event filter that does this, and postRun sets up the icon whose callbacks
 * lead to reveal or quit. Quitting waits on a gate shared by the hook and a timer, then lifts the
 * close prevention and ends the loop. The window is not owned and may vanish first, so it is
 * checked before use.
 */
#include "app/desktop/desktop_tray.h"

#include "app/desktop/desktop_toast.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <coroutine>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// The quit hook may hang (a database that does not close); quitting goes on after this.
constexpr auto kQuitHookLimit = 3s;

// Resumes its waiter once, at the first of several finishers. The resume is
// posted, so no finisher's stack runs the rest of the waiter.
struct FirstFinish {
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        // The later finisher stops here: with a hook done after 1 s, the timer at 3 s must not
        // resume the same coroutine a second time. If the hook finishes before anyone waits, there
        // is no handle to resume, and await_ready sees done and skips the suspension.
        if (done)
            return;
        done = true;
        if (waiter)
            QTimer::singleShot(0, QCoreApplication::instance(), [h = waiter] { h.resume(); });
    }
};

class FirstFinishAwaiter {
public:
    explicit FirstFinishAwaiter(std::shared_ptr<FirstFinish> gate) : m_gate(std::move(gate)) { }
    bool await_ready() const noexcept { return m_gate->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_gate->waiter = handle; }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<FirstFinish> m_gate;
};

// The hook and the gate are taken by value, so this coroutine keeps both alive when the limit
// passes first and the hook is still running.
QCoro::Task<> runHook(std::function<QCoro::Task<>()> hook, std::shared_ptr<FirstFinish> gate)
{
    try {
        co_await hook();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"desktop_tray", error);
    }
    // Reached after a logged exception too, so a hook that fails early does not hold up quitting
    // until the limit.
    gate->finish();
}

// Runs the hook and completes when it finishes or after the limit, whichever is first.
QCoro::Task<> runHookAtMost(std::function<QCoro::Task<>()> hook)
{
    const auto gate = std::make_shared<FirstFinish>();
    const auto limit = Clock::instance().schedule(kQuitHookLimit, [gate] { gate->finish(); });
    // Not awaited: the task starts at once and runs on by itself, leaving the wait below to the
    // gate alone.
    runHook(std::move(hook), gate);
    co_await FirstFinishAwaiter(gate);
}

// The QPointer becomes null when its tray is destroyed, so revealCurrent never reaches a dead
// object.
QPointer<DesktopTray>& currentTray()
{
    static QPointer<DesktopTray> tray;
    return tray;
}

} // namespace

DesktopTray::DesktopTray(
    QWindow* window, std::unique_ptr<TrayIcon> tray, std::function<void()> quitApp, QObject* parent)
    : QObject(parent), m_window(window), m_tray(std::move(tray)), m_quitApp(std::move(quitApp))
{
    currentTray() = this;
}

DesktopTray::~DesktopTray()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void DesktopTray::quitApplication()
{
    QCoreApplication::quit();
}

void DesktopTray::preRun()
{
    if (!m_window) {
        EventLog::instance().logError(u"desktop_tray", u"no main window"_s);
        return;
    }
    m_window->setMinimumSize(QSize(kMinWidth, kMinHeight));
    m_preventClose = true;
    m_window->installEventFilter(this);
}

void DesktopTray::postRun()
{
    if (m_trayInstalled)
        return;
    // Set before the outcome is known, so a failed install is not tried again; m_trayShown holds
    // the outcome and decides whether a close may hide the window.
    m_trayInstalled = true;
    m_tray->onActivated = [this] { reveal(); };
    m_tray->onMenu = [this](const QString& key) { onMenu(key); };
    // Labels in the language active now.
    const std::vector<TrayIcon::MenuItem> menu { { u"open"_s, tx(u"Open Velkani"_s) }, { QString(), QString() },
        { u"quit"_s, tx(u"Quit Velkani"_s) } };
    m_trayShown = m_tray->install(DesktopToast::kAppName, menu);
    if (!m_trayShown)
        EventLog::instance().logError(u"desktop_tray", u"the desktop has no notification area"_s);
}

void DesktopTray::reveal()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void DesktopTray::revealCurrent()
{
    if (DesktopTray* tray = currentTray())
        tray->reveal();
}

bool DesktopTray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close || !m_preventClose)
        return QObject::eventFilter(watched, event);
    event->ignore();
    // Hidden without a tray to bring it back, the app could not be reached.
    if (m_trayShown && m_tray->isAvailable())
        m_window->hide();
    else
        m_window->showMinimized();
    return true;
}

void DesktopTray::onMenu(const QString& key)
{
    if (key == u"open")
        reveal();
    else if (key == u"quit")
        quit();
}

QCoro::Task<> DesktopTray::quit()
{
    // The tray may be destroyed while the hook is awaited, so members are touched afterwards only
    // if this pointer still holds.
    QPointer<DesktopTray> self = this;
    if (m_beforeQuit)
        co_await runHookAtMost(m_beforeQuit);
    if (self)
        self->finishQuit();
}

void DesktopTray::finishQuit()
{
    m_tray->remove();
    m_trayShown = false;
    // Must come before close(), or eventFilter would swallow that close and hide or minimise the
    // window instead.
    m_preventClose = false;
    if (m_window) {
        m_window->close();
        m_window->destroy();
    }
    m_quitApp();
}

} // namespace velkani
