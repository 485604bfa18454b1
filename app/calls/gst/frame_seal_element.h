#pragma once

// Our frame-encryption element. Sealing, it sits between the encoder and
// the payloader; opening, between the depayloader and the decoder. While no
// enabled cryptor is attached it passes frames as they are; attached and
// enabled, it seals every frame, or opens it and drops (and counts) one that
// does not open, so no such frame reaches the decoder.

#include "app/calls/gst/frame_seal.h"
#include "app/calls/media/frame_cryptor.h"

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velkani::gst {

enum class SealMode { seal, open };

// Shared by the element (streaming thread) and its cryptor (main thread).
class FrameSealControl {
public:
    // Called on the streaming thread whenever the state changes.
    using Report = std::function<void(FrameCryptorState)>;

    void attach(Report report);
    void detach();
    void setKey(std::shared_ptr<const FrameKey> key);
    void setEnabled(bool enabled);

    // Frames that went through, refused frames (opening only).
    quint64 frames() const { return m_frames.load(); }
    quint64 refused() const { return m_refused.load(); }

    // The element's work on one frame: the frame to push, or none to drop.
    std::optional<QByteArray> process(SealMode mode, const QByteArray& frame);

private:
    void setState(FrameCryptorState state, const Report& report);

    mutable std::mutex m_mutex;
    bool m_attached = false;
    bool m_enabled = false;
    std::shared_ptr<const FrameKey> m_key;
    Report m_report;
    FrameCryptorState m_state = FrameCryptorState::created;
    std::atomic<quint64> m_frames { 0 };
    std::atomic<quint64> m_refused { 0 };
};

using SealControlPtr = std::shared_ptr<FrameSealControl>;

// A new element (floating reference) whose source pad carries `outputCaps`.
GstElement* makeFrameSealElement(SealMode mode, SealControlPtr control, GstCaps* outputCaps, const char* name);

} // namespace velkani::gst
