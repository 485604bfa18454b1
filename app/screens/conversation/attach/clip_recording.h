#pragma once

// ClipRecording: the rules of one camera clip, fed by the recorder's state
// changes. It arms the length limit when the recorder starts (one hour with
// an application state in scope, a minute without), asks for the stop when
// the limit is reached, and when the recorder stops hands on the clip as
// {"path", "isVideo": true, "viewOnce": false}; a clip under 400 ms, a
// failed recording or an abandoned one leaves no file behind. The times
// come from the process clock.

#include "app/util/clock.h"

#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velkani {

class ClipRecording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the camera")
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    // "0:05 · 59:55 left" while recording, else empty.
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kShortest { 400 };

    explicit ClipRecording(QObject* parent = nullptr);
    ~ClipRecording() override;

    // The limit of a recording started now.
    static std::chrono::seconds limitFor(bool stateInScope);
    // "<folder>/clip_<ms>.<suffix>".
    static QString fileFor(const QString& folder, qint64 startMs, const QString& suffix);
    // The elapsed whole seconds as "m:ss", and with a limit " · " and what is
    // left of it as "m:ss left" (held to 0..limit).
    static QString pillTextOf(qint64 elapsedMs, std::optional<qint64> limitMs);

    bool recording() const { return m_recording; }
    QString pillText() const;

    // The recorder was asked to write `path`, with `limit` in force.
    void begin(const QString& path, std::chrono::milliseconds limit);
    // The recorder's new state, and where it wrote (empty: the asked path).
    void onRecorderState(QMediaRecorder::RecorderState state, const QString& written = {});
    // The recorder failed: whatever it wrote is deleted.
    void fail();
    // The camera goes while a clip is open: its file is deleted.
    void abandon();

Q_SIGNALS:
    void changed();
    // The limit was reached: the recorder should stop.
    void stopWanted();
    void captured(const QVariantMap& result);

private:
    // Rebuilds the pill every second while recording.
    void armTick();
    void discard();

    QString m_path;
    std::chrono::milliseconds m_limit { 0 };
    bool m_recording = false;
    qint64 m_startedMs = 0;
    std::unique_ptr<ScheduledCall> m_limitCall;
    std::unique_ptr<ScheduledCall> m_tickCall;
    // The call running now, kept until it returns.
    std::unique_ptr<ScheduledCall> m_firing;
};

} // namespace velkani
