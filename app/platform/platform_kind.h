#pragma once

// Fixed facts about the host the app runs on, for the whole run.

#include <QStringView>

namespace velkani {

enum class HostOs { linuxDesktop, windows, macos, android, ios };

class PlatformKind {
public:
    static constexpr HostOs host = HostOs::linuxDesktop;
    static constexpr bool isDesktop() { return true; }
    // Calls are recorded natively, as WAVE files.
    static constexpr bool hasCallRecorder() { return true; }
    static constexpr QStringView callRecordingExt() { return u".wav"; }
    static constexpr QStringView callRecordingContentType() { return u"audio/wav"; }
    // No native video writer, still maker or muxer for recorded calls.
    static constexpr bool hasCallVideo() { return false; }
};

} // namespace velkani
