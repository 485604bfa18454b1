/*
 * Puts a file bridge behind a test window for as long as the host lives and, when asked to, turns
 * page requests from the screens into pages on that window's navigator.
 */
#include "tests/e2e/peer_window_host.h"

#include "app/screens/home/home_routes.h"
#include "app/screens/media/media_viewer.h"

namespace velkani::test {

PeerWindowHost::PeerWindowHost(QQuickWindow& window, bool routesPages)
    : m_window(&window), m_files(m_pipe.hostEnd(), [&window] { return &window; }), m_bridge(m_pipe.appEnd())
{
    setMediaFileBridge(&m_bridge);
    if (!routesPages)
        return;
    m_routes = QObject::connect(HomeRoutes::instance(), &HomeRoutes::pageRequested, &window,
        [this](QQuickWindow* from, const QString& name, const QVariantMap& properties) {
            // A request that names no window is taken too; one from another window is left alone.
            if (!from || from == m_window)
                openPage(name, properties);
        });
}

PeerWindowHost::~PeerWindowHost()
{
    // The connection's context is the window, which can outlive this object, so the captured
    // pointer must be disconnected here.
    QObject::disconnect(m_routes);
    setMediaFileBridge(nullptr);
}

void PeerWindowHost::openPage(const QString& name, const QVariantMap& properties)
{
    const QUrl source = m_pages.pageSource(name);
    if (m_window && !source.isEmpty())
        QMetaObject::invokeMethod(m_window, "openPage", Q_ARG(QVariant, source), Q_ARG(QVariant, properties));
}

} // namespace velkani::test
