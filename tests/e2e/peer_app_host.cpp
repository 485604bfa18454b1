/*
 * Joins the host's channels to one end of a pipe and the app to the other, then enters the app.
 */
#include "tests/e2e/peer_app_host.h"

#include "channels/c_bridge.h"

extern "C" int velkani_app_main(const VelkaniAppContext* context);

namespace velkani::test {

// m_pipe is declared before the channels, so it exists when they bind.
PeerAppHost::PeerAppHost(QQuickWindow& window)
    : m_window(window), m_video(m_pipe.hostEnd()), m_files(m_pipe.hostEnd(), [&window] { return &window; }),
      m_drop(m_pipe.hostEnd(), &window), m_recorder(m_pipe.hostEnd()), m_messenger(channels::exposeAsC(m_pipe.appEnd()))
{
}

int PeerAppHost::start()
{
    const VelkaniAppContext context { 0, nullptr, &m_messenger, &m_window };
    return velkani_app_main(&context);
}

} // namespace velkani::test
