#pragma once

// The monitors of the X display this process shows on, as XRandR lists
// them, for screen capture. Opening the display installs the app's own X
// error handler, so an X error during capture is counted and fails the
// share instead of ending the process.

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace velkani::gst {

struct X11Monitor {
    QString name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // "x11:<x>,<y>,<width>x<height>": the area a capture source stands for.
    QString sourceId() const;
    bool operator==(const X11Monitor&) const = default;
};

// In XRandR's order; the whole screen as one monitor where XRandR lists
// none; empty without a display.
std::vector<X11Monitor> x11Monitors();

// The area a source id names, or none for anything but that form. The
// capture of an area the display no longer has fails on its own.
std::optional<X11Monitor> x11MonitorOf(const QString& sourceId);

// How many X errors the app's handler has caught so far.
unsigned x11ErrorCount();

} // namespace velkani::gst
