/*
 * Lists the monitors of the X display and turns a monitor's area into a text id and back.
 * x11Monitors opens a connection of its own for each call and closes it on return, after making
 * sure the error handler is in place. That handler only raises a counter, which x11ErrorCount
 * reads, so comparing two readings shows whether errors came in between. x11MonitorOf works on the
 * text alone and never asks the display, so the monitor it returns has no name.
 */
#include "app/calls/gst/x11_monitors.h"

// Qt before Xlib, whose macros (None, Bool, Status) would break it.
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace velkani::gst {

namespace {

// Atomic because Xlib runs the handler on whichever thread is using a connection when the error
// arrives.
std::atomic<unsigned> s_xErrors { 0 };

// Xlib's default handler ends the process on any error; a capture element
// that meets a vanished monitor or a changed screen must fail alone.
int countXError(Display*, XErrorEvent*)
{
    s_xErrors.fetch_add(1, std::memory_order_relaxed);
    // Xlib ignores this value; returning at all is what keeps the process running.
    return 0;
}

void installErrorHandler()
{
    static std::once_flag once;
    // The handler is global to the process, so installing it once covers connections that other
    // code opens too.
    std::call_once(once, [] { XSetErrorHandler(&countXError); });
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

QString atomName(Display* display, Atom atom)
{
    if (atom == None)
        return {};
    // Xlib allocates this text, so it is copied into the QString before XFree releases it.
    char* name = XGetAtomName(display, atom);
    const QString text = QString::fromUtf8(name ? name : "");
    if (name)
        XFree(name);
    return text;
}

} // namespace

QString X11Monitor::sourceId() const
{
    // A 1920x1080 monitor to the right of another of that size gives "x11:1920,0,1920x1080".
    return u"x11:%1,%2,%3x%4"_s.arg(x).arg(y).arg(width).arg(height);
}

std::vector<X11Monitor> x11Monitors()
{
    std::vector<X11Monitor> monitors;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return monitors;
    installErrorHandler();
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return monitors;
    const Window root = DefaultRootWindow(display.get());
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display.get(), &eventBase, &errorBase)) {
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* infos = XRRGetMonitors(display.get(), root, True, &count);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            if (info.width > 0 && info.height > 0)
                monitors.push_back({ atomName(display.get(), info.name), info.x, info.y, info.width, info.height });
        }
        if (infos)
            XRRFreeMonitors(infos);
    }
    // Also reached when the extension is absent or each listed monitor had an empty area.
    if (monitors.empty()) {
        const int screen = DefaultScreen(display.get());
        monitors.push_back(
            { u"Screen"_s, 0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen) });
    }
    return monitors;
}

std::optional<X11Monitor> x11MonitorOf(const QString& sourceId)
{
    // At most five digits and no sign, so a number stays within 99999 and toInt cannot overflow;
    // "x11:-5,0,800x600" is turned down.
    static const QRegularExpression form(u"^x11:(\\d{1,5}),(\\d{1,5}),(\\d{1,5})x(\\d{1,5})$"_s);
    const QRegularExpressionMatch match = form.match(sourceId);
    if (!match.hasMatch())
        return std::nullopt;
    X11Monitor monitor { {}, match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
        match.captured(4).toInt() };
    // "x11:0,0,0x1080" fits the pattern but covers no area.
    if (monitor.width == 0 || monitor.height == 0)
        return std::nullopt;
    return monitor;
}

unsigned x11ErrorCount()
{
    return s_xErrors.load(std::memory_order_relaxed);
}

} // namespace velkani::gst
