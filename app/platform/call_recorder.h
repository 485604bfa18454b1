#pragma once

// The app's side of the host's call recorder ("velkani/call_recorder"): the
// host mixes the microphone with what the desktop plays into one WAV file at
// a path the app names. Process-wide; it speaks to the host messenger the
// app was given and answers neutral values without one.

#include "channels/binary_messenger.h"
#include "channels/method_channel.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class CallRecorder {
public:
    static CallRecorder& instance();

    // The messenger of the host the app runs in; null detaches. A new host
    // is asked afresh whether it can record.
    void setMessenger(channels::BinaryMessenger* messenger);

    // None when the recording runs; otherwise the host's message (its code
    // without one), or "start_fail".
    QCoro::Task<std::optional<QString>> start(QString path);
    // The recorded length in ms; none when the host gives none or fails.
    QCoro::Task<std::optional<qint64>> stop();
    // Whether the host can record; true is kept once the host said so.
    QCoro::Task<bool> available();
    bool cachedAvailable() const { return m_available; }

private:
    std::unique_ptr<channels::MethodChannel> m_channel;
    bool m_available = false;
};

} // namespace velkani
