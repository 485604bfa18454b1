#pragma once

// webrtcbin's statistics structure as reports under WebRTC's names:
// "packets-received" becomes "packetsReceived", and the report type its
// text ("inbound-rtp", "remote-inbound-rtp", …).

#include "app/calls/media/media_types.h"

#include <gst/gst.h>

namespace velkani::gst {

std::vector<StatsReport> statsReportsOf(const GstStructure* stats);

// "packets-received" → "packetsReceived".
std::string webrtcStatName(const char* gstName);

} // namespace velkani::gst
