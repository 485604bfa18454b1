/*
 * Picks the first screen the capturer lists and wraps its id in display media constraints. The
 * listing is awaited, and an exception from it passes through to the caller.
 */
#include "app/calls/media/desktop_screen_source.h"

namespace velkani {

Json desktopConstraintsFor(const QString& sourceId)
{
    return Json { { "video", { { "deviceId", { { "exact", sourceId.toStdString() } } } } }, { "audio", false } };
}

QCoro::Task<std::optional<Json>> desktopScreenConstraints(MediaDevices& devices)
{
    auto listing = devices.desktopSources({ DesktopSourceKind::screen });
    const std::vector<DesktopSource> sources = co_await std::move(listing);
    for (const DesktopSource& source : sources) {
        // A capturer that lists windows beside screens is never asked for one.
        if (source.kind == DesktopSourceKind::screen) {
            std::optional<Json> constraints = desktopConstraintsFor(source.id);
            co_return constraints;
        }
    }
    // An empty listing, or one with windows only, ends here.
    co_return std::nullopt;
}

} // namespace velkani
