#pragma once

// Screen capture in a Wayland session: the desktop portal's ScreenCast
// exchange over the session bus (CreateSession, SelectSources for monitors,
// Start, OpenPipeWireRemote), which yields the PipeWire stream of the
// monitor the user picked.

#include <QCoro/QCoroTask>
#include <QSize>

#include <memory>

namespace velkani::gst {

// The source id that stands for "the monitor the portal lets the user pick".
inline constexpr const char* kPortalMonitor = "portal:monitor";

// True in a Wayland session, where screens are captured through the portal.
bool waylandSession();

struct PortalScreen {
    // The PipeWire connection and node of the stream.
    int pipewireFd = -1;
    quint32 node = 0;
    // The stream's size as the portal tells it, or empty.
    QSize size;
    // Holds the portal session and the descriptor; released, it closes both.
    std::shared_ptr<const void> session;
};

// Throws GstRefused: "screen share permission denied by the portal" when the
// user or the portal refused, another fixed text for any other failure
// (no portal on the bus, no stream).
QCoro::Task<PortalScreen> openPortalScreen();

} // namespace velkani::gst
