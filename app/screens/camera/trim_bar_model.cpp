/*
 * Keeps the film strip's frame files and the kept range of one video. A new path deletes the old
 * frames at once and starts a coroutine for the new ones, whose result counts only while that path
 * is still current. Drags move fractions of the length, which become milliseconds when report
 * sends them out.
 */
#include "app/screens/camera/trim_bar_model.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velkani {

TrimBarModel::TrimBarModel(QObject* parent) : QObject(parent)
{
}

TrimBarModel::~TrimBarModel()
{
    dropFrames();
}

void TrimBarModel::dropFrames()
{
    // The list is emptied before the files go, so a second call finds nothing to delete.
    for (const QString& frame : std::exchange(m_frames, {}))
        QFile::remove(frame);
}

double TrimBarModel::minGapFor(int lengthMs)
{
    if (lengthMs <= 0)
        return 0.05;
    // 4000 ms gives 0.25; 60000 ms gives about 0.017, raised to 0.02; 1500 ms gives about 0.67,
    // lowered to 0.5.
    return std::clamp(1000.0 / lengthMs, 0.02, 0.5);
}

void TrimBarModel::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    dropFrames();
    Q_EMIT framesChanged();
    Q_EMIT pathChanged();
    if (!m_path.isEmpty())
        loadFrames(m_path);
}

QCoro::Task<> TrimBarModel::loadFrames(QString path)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    const QPointer<TrimBarModel> self = this;
    auto asking = state->media().videoFrames(path, kFrameCount);
    const QStringList frames = co_await std::move(asking);
    // The model is tested before its path is read, as it may have gone during the wait. Frames
    // that come too late have no other owner, so they are deleted here.
    if (!self || path != m_path) {
        for (const QString& frame : frames)
            QFile::remove(frame);
        co_return;
    }
    dropFrames();
    m_frames = frames;
    Q_EMIT framesChanged();
}

int TrimBarModel::msAt(double fraction) const
{
    // std::round takes halves away from zero.
    return int(std::round(fraction * m_lengthMs));
}

void TrimBarModel::dragStart(double dx)
{
    // On a track of 200 pixels, a start of 0.1 dragged by 30 becomes (20 + 30) / 200 = 0.25.
    m_start = std::clamp((m_start * track() + dx) / track(), 0.0, m_end - minGapFor(m_lengthMs));
    report(m_start);
}

void TrimBarModel::dragEnd(double dx)
{
    m_end = std::clamp((m_end * track() + dx) / track(), m_start + minGapFor(m_lengthMs), 1.0);
    report(m_end);
}

void TrimBarModel::report(double moved)
{
    Q_EMIT changed();
    Q_EMIT seekWanted(msAt(moved));
    Q_EMIT rangeChanged(msAt(m_start), msAt(m_end));
}

} // namespace velkani
