/*
 * Makes one step from the rate passed in and keeps no state, so the caller carries the result into
 * the next call.
 */
#include "app/calls/gst/gst_bitrate.h"

#include <algorithm>

namespace velkani::gst {

int nextVideoBitrate(int current, double fractionLost, double roundTripSeconds)
{
    double next = current;
    if (fractionLost > 0.10 || roundTripSeconds > 0.400)
        next = current * 0.85;
    else if (fractionLost < 0.02 && roundTripSeconds < 0.250)
        next = current * 1.05;
    // A fall from 170,000 gives 144,500, which is raised to 150,000.
    return std::clamp(static_cast<int>(next), kMinVideoBitrate, kMaxVideoBitrate);
}

} // namespace velkani::gst
