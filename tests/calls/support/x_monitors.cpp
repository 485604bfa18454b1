/*
 * Describes one X screen as two XRandR monitors side by side, over a connection opened and closed
 * within the call.
 */
#include "tests/calls/support/x_monitors.h"

// Xlib's macros (None, Bool, Status) stay in this file: it is compiled on
// its own, outside the batches.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace velkani::test {

bool splitIntoTwoMonitors(int leftWidth)
{
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return false;
    const Window root = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResources(x, root);
    const int width = DisplayWidth(x, DefaultScreen(x));
    const int height = DisplayHeight(x, DefaultScreen(x));
    for (int side = 0; side < 2; ++side) {
        // Only the left monitor lists outputs; the right one has none, and neither has any if the
        // resources could not be read.
        const int outputs = side == 0 && resources ? resources->noutput : 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x, outputs);
        monitor->name = XInternAtom(x, side == 0 ? "LEFT" : "RIGHT", False);
        monitor->x = side == 0 ? 0 : leftWidth;
        // On a screen 1920 wide with leftWidth 800, the right monitor starts at 800 and is 1120
        // wide.
        monitor->width = side == 0 ? leftWidth : width - leftWidth;
        monitor->height = height;
        // Four pixels to the millimetre, about 102 dpi.
        monitor->mwidth = monitor->width / 4;
        monitor->mheight = height / 4;
        monitor->primary = side == 0;
        for (int i = 0; i < outputs; ++i)
            monitor->outputs[i] = resources->outputs[i];
        XRRSetMonitor(x, root, monitor);
        XFree(monitor);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    // Waits until the server has handled the requests, so the caller finds both monitors in place.
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

} // namespace velkani::test
