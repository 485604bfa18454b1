/*
 * Follows one clip from begin until its file is handed on or deleted. A non-empty m_path marks the
 * clip as open, and recorder states, failures and abandonment are ignored without it.
 * RecordingState starts the time, the limit and the pill's tick; StoppedState ends them and judges
 * the result. Reaching the limit only emits stopWanted, so the clip closes when the recorder
 * reports its stop.
 */
#include "app/screens/conversation/attach/clip_recording.h"

#include "app/diag/event_log.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

QString minutesAndSeconds(qint64 seconds)
{
    // Minutes are not folded into hours: 65 gives "1:05" and 3600 gives "60:00".
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

} // namespace

ClipRecording::ClipRecording(QObject* parent) : QObject(parent)
{
}

ClipRecording::~ClipRecording()
{
    abandon();
}

std::chrono::seconds ClipRecording::limitFor(bool stateInScope)
{
    return stateInScope ? 3600s : 60s;
}

QString ClipRecording::fileFor(const QString& folder, qint64 startMs, const QString& suffix)
{
    return folder + u"/clip_"_s + QString::number(startMs) + u'.' + suffix;
}

QString ClipRecording::pillTextOf(qint64 elapsedMs, std::optional<qint64> limitMs)
{
    // A clock set back cannot show a negative time. For 5900 ms of a 3600000 ms limit, elapsed is
    // 5 and 3595 seconds are left, shown as 59:55.
    const qint64 elapsed = std::max<qint64>(0, elapsedMs / 1000);
    QString text = minutesAndSeconds(elapsed);
    if (limitMs) {
        const qint64 limit = *limitMs / 1000;
        text += u" · "_s + minutesAndSeconds(std::clamp<qint64>(limit - elapsed, 0, limit)) + u" left"_s;
    }
    return text;
}

QString ClipRecording::pillText() const
{
    if (!m_recording)
        return {};
    return pillTextOf(Clock::instance().nowMs() - m_startedMs, m_limit.count());
}

void ClipRecording::begin(const QString& path, std::chrono::milliseconds limit)
{
    m_path = path;
    m_limit = limit;
}

void ClipRecording::onRecorderState(QMediaRecorder::RecorderState state, const QString& written)
{
    if (m_path.isEmpty())
        return;
    // The existence check, the deletion and the report must all use the place really written.
    if (!written.isEmpty())
        m_path = written;
    if (state == QMediaRecorder::RecordingState && !m_recording) {
        m_recording = true;
        m_startedMs = Clock::instance().nowMs();
        EventLog::instance().log(u"media", u"cam_video_start");
        m_limitCall = Clock::instance().schedule(m_limit, [this] {
            // The handler of stopWanted may lead to a reset of m_limitCall; moving the call out
            // keeps the running lambda alive meanwhile.
            m_firing = std::move(m_limitCall);
            Q_EMIT stopWanted();
        });
        armTick();
        Q_EMIT changed();
        return;
    }
    if (state != QMediaRecorder::StoppedState)
        return;
    if (!m_recording) {
        // Stopped before it ever recorded: nothing worth keeping.
        discard();
        return;
    }
    const qint64 elapsed = Clock::instance().nowMs() - m_startedMs;
    m_recording = false;
    m_limitCall.reset();
    m_tickCall.reset();
    EventLog::instance().log(u"media", u"cam_video_stop", Json { { "ms", elapsed } });
    Q_EMIT changed();
    // 399 ms is discarded, 400 ms is kept if the file exists. As m_recording is already false,
    // discard does not emit changed again.
    if (elapsed < kShortest.count() || !QFile::exists(m_path)) {
        discard();
        return;
    }
    // Emptied before the signal, so a later fail or abandon cannot delete a file the receiver now
    // has.
    const QString path = std::exchange(m_path, QString());
    Q_EMIT captured({ { u"path"_s, path }, { u"isVideo"_s, true }, { u"viewOnce"_s, false } });
}

void ClipRecording::fail()
{
    if (m_path.isEmpty())
        return;
    // Logged before discard, which clears the flag that tells "stop" from "start".
    EventLog::instance().log(u"media", u"cam_video_fail", Json { { "at", m_recording ? "stop" : "start" } });
    discard();
}

void ClipRecording::abandon()
{
    if (!m_path.isEmpty())
        discard();
}

void ClipRecording::armTick()
{
    m_tickCall = Clock::instance().schedule(1s, [this] {
        // Lets armTick replace m_tickCall without destroying the call that is running.
        m_firing = std::move(m_tickCall);
        Q_EMIT changed();
        armTick();
    });
}

void ClipRecording::discard()
{
    const bool wasRecording = std::exchange(m_recording, false);
    m_limitCall.reset();
    m_tickCall.reset();
    // With the path gone, a StoppedState that follows a failure is ignored.
    QFile::remove(std::exchange(m_path, QString()));
    if (wasRecording)
        Q_EMIT changed();
}

} // namespace velkani
