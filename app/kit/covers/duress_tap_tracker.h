#pragma once

// The rules that turn one pointer's down and up into a cell of the duress
// pattern grid. Plain values in, plain values out: the touch layer feeds it
// window events and the clock's time.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace velkani {

// One pointer: the device it comes from and its point id on that device.
struct DuressPointer {
    const void* device = nullptr;
    int id = 0;
    friend bool operator==(const DuressPointer&, const DuressPointer&) = default;
};

struct DuressCell {
    int column = 0;
    int row = 0;
    friend bool operator==(const DuressCell&, const DuressCell&) = default;
};

// What the window looks like when a pointer lifts.
struct DuressTapScene {
    QSizeF window; // logical pixels
    bool recording = false; // a new pattern is being recorded
    QRectF pinPad; // the PIN keypad on screen; empty when none shows
};

class DuressTapTracker {
public:
    static constexpr qint64 kMaxTapMs = 350; // a longer hold is not a tap
    static constexpr double kMaxTravelPx = 18; // a longer drag is not a tap
    static constexpr double kRecordingBandPx = 96; // the recording pill's band
    static constexpr int kColumns = 4;
    static constexpr int kRows = 7;

    // Follows `pointer` unless another one is followed already.
    void press(DuressPointer pointer, QPointF at, qint64 nowMs);
    // Stops following `pointer`, when it is the followed one.
    void cancel(DuressPointer pointer);
    // The cell tapped when the followed pointer lifts at `at`, or nothing
    // (another pointer, too slow, too far, or a spot that does not count).
    std::optional<DuressCell> release(DuressPointer pointer, QPointF at, qint64 nowMs, const DuressTapScene& scene);

    std::optional<DuressPointer> followed() const;

private:
    struct Down {
        DuressPointer pointer;
        QPointF at;
        qint64 ms = 0;
    };
    std::optional<Down> m_down;
};

} // namespace velkani
