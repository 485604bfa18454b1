#pragma once

// What the app's host program and home shell give the peer's window beside
// its screen: the host's files channel with the app's file bridge over it
// (so a paste reads the clipboard as in the app), and the named pages the
// screens push (the photo viewer and the like), opened on the window's
// navigator from the home shell's own table of built pages.

#include "app/platform/file_bridge.h"
#include "app/screens/home/home_controller.h"
#include "channels/binary_messenger.h"
#include "host/files_channel.h"

#include <QPointer>
#include <QQuickWindow>

namespace velkani::test {

class PeerWindowHost {
public:
    // With `routesPages`, `window` has a function openPage(source,
    // properties) that pushes the pages the screens ask for.
    PeerWindowHost(QQuickWindow& window, bool routesPages);
    ~PeerWindowHost();
    PeerWindowHost(const PeerWindowHost&) = delete;
    PeerWindowHost& operator=(const PeerWindowHost&) = delete;

private:
    void openPage(const QString& name, const QVariantMap& properties);

    QPointer<QQuickWindow> m_window;
    channels::ChannelPipe m_pipe;
    host::FilesChannel m_files;
    FileBridge m_bridge;
    // Never mounted on a screen: only its table of pages is asked.
    HomeController m_pages;
    QMetaObject::Connection m_routes;
};

} // namespace velkani::test
