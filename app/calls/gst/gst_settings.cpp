/*
 * Builds the settings from two environment variables; with neither set, the address list is empty,
 * TCP is on and test sources are off.
 */
#include "app/calls/gst/gst_settings.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace velkani::gst {

GstEngineSettings GstEngineSettings::fromEnvironment()
{
    GstEngineSettings settings;
    const QString addresses = qEnvironmentVariable("VELKANI_ICE_ADDRESSES");
    for (const QString& address : addresses.split(u',', Qt::SkipEmptyParts))
        settings.iceAddresses.append(address.trimmed());
    // Depends on the loop above: "a, b" yields two entries, so TCP goes off.
    settings.iceTcp = settings.iceAddresses.isEmpty();
    settings.testSources = qEnvironmentVariable("VELKANI_MEDIA_SOURCES") == u"test"_s;
    return settings;
}

} // namespace velkani::gst
