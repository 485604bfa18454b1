#pragma once

// The video encoder's bitrate from what the peer reports (RTCP loss and
// round trip), since webrtcbin of this version estimates no bandwidth.

namespace velkani::gst {

inline constexpr int kMinVideoBitrate = 150'000;
inline constexpr int kMaxVideoBitrate = 2'500'000;

// Above 10 % loss or 400 ms round trip the rate falls by 15 %; below 2 %
// loss and 250 ms it grows by 5 %; in between it stays. Always within the
// bounds above.
int nextVideoBitrate(int current, double fractionLost, double roundTripSeconds);

} // namespace velkani::gst
