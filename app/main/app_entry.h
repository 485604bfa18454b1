#pragma once

// The app's side of start-up: what the host's call of the entry point sets up.

#include "channels/c_bridge.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velkani {

class DesktopTray;
class DropBridge;
class FileBridge;
class ScreenSecurity;
class VelkaniRoot;

// Lives as long as the host's window: the messenger to the host, the QML
// engine, the desktop window rules and the root on the window's content.
class AppRuntime : public QObject {
    Q_OBJECT
public:
    AppRuntime(QStringList arguments, const VelkaniMessenger& messenger, QQuickWindow* window);
    ~AppRuntime() override;

    const QStringList& arguments() const { return m_arguments; }
    channels::BinaryMessenger& messenger() { return m_messenger; }
    // The messenger to the host of the runtime that lives now; none in runs
    // without a host window.
    static channels::BinaryMessenger* hostMessenger();
    QQuickItem* root() const;
    VelkaniRoot* velkaniRoot() const { return m_root.get(); }

    // Error routes and window rules; then, in order, the account slots, the
    // boot hint and the device region, the root and the tray. Completes once
    // the root is mounted; the answer says whether it was.
    QCoro::Task<bool> start();

private:
    QStringList m_arguments;
    channels::CMessenger m_messenger;
    QQuickWindow* m_window;
    QQmlEngine* m_engine;
    // The window's capture protection, reached by the state's settings.
    std::unique_ptr<ScreenSecurity> m_screenSecurity;
    // The host's file operations, reached by the media viewers.
    std::unique_ptr<FileBridge> m_files;
    // Files dragged onto the window, routed to the screens' drop zones.
    std::unique_ptr<DropBridge> m_drop;
    std::unique_ptr<DesktopTray> m_tray;
    std::unique_ptr<VelkaniRoot> m_root;
};

} // namespace velkani
