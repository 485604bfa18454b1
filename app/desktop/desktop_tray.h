#pragma once

// The main window's life on the desktop: closing it hides it to the tray so
// messages and calls keep arriving, or minimises it when the desktop has no
// tray, so the app never becomes unreachable. The tray icon brings the
// window back or quits the app.

#include "app/desktop/tray_icon.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class DesktopTray : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 720;
    static constexpr int kMinHeight = 560;

    // `quitApp` ends the event loop once the window is gone.
    DesktopTray(QWindow* window, std::unique_ptr<TrayIcon> tray,
        std::function<void()> quitApp = &DesktopTray::quitApplication, QObject* parent = nullptr);
    ~DesktopTray() override;

    // Run before quitting, for at most 3 s (the application state closes
    // the message database in it).
    using QuitHook = std::function<QCoro::Task<>()>;
    void setBeforeQuit(QuitHook hook) { m_beforeQuit = std::move(hook); }

    // Before the first frame: minimum size and close prevention.
    void preRun();
    // After the first frame: the tray icon and its menu, once.
    void postRun();
    // Shows, restores and focuses the window.
    void reveal();
    // Reveals the window of the tray made last; nothing while there is none.
    // For code that cannot hold the tray (a tap on a notification).
    static void revealCurrent();
    // The hook (at most 3 s), the tray icon gone, the window closed, the loop ended.
    QCoro::Task<> quit();

    bool trayInstalled() const { return m_trayInstalled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void quitApplication();
    void onMenu(const QString& key);
    // Tray gone, window closed, loop ended.
    void finishQuit();

    QPointer<QWindow> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::function<void()> m_quitApp;
    QuitHook m_beforeQuit;
    bool m_trayInstalled = false;
    bool m_trayShown = false;
    bool m_preventClose = false;
};

} // namespace velkani
