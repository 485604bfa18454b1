// The review half of the camera screen: the captured photo or the looping
// video with its trim range, the one-time switch, send and discard.
#include "app/diag/event_log.h"
#include "app/screens/camera/camera_capture_controller.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// How long a video may take to open for playing before it counts as
// unplayable.
constexpr auto kPlayerOpenWait = 10s;
// The pause between two looks at the player; waiting hands control back to the event loop, which
// the player needs to make progress.
constexpr auto kPlayerPoll = 20ms;

} // namespace

// For 10000 ms, a range of 250 to 9750 is sent whole, while a start of 251 or an end of 9749 asks
// for a cut. An unknown length of 0 is never cut.
bool CameraCaptureController::wantsTrim(int lengthMs, int startMs, int endMs)
{
    return lengthMs > 0 && (startMs > kTrimSlackMs || endMs < lengthMs - kTrimSlackMs);
}

void CameraCaptureController::setReviewOutput(QObject* output)
{
    if (output == m_reviewOutput)
        return;
    m_reviewOutput = output;
    // Without a player the output is only remembered, and enterReview() hands it over later.
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputsChanged();
}

// The player leaves the member and is disconnected before it stops, so nothing it signals while
// stopping reaches this controller. Does nothing harmful when there is no player.
void CameraCaptureController::disposePlayer()
{
    std::unique_ptr<QMediaPlayer> player = std::move(m_player);
    if (player) {
        player->disconnect(this);
        player->stop();
    }
    m_playerAudio.reset();
}

// A photo is shown without any wait. A video is first opened in a local player, and the members
// change only once it is known to play or not, so the screen keeps its present state until then.
// `file` is taken by value because the caller's string may be gone after a wait.
QCoro::Task<> CameraCaptureController::enterReview(QString file, bool isVideo)
{
    if (!isVideo) {
        m_reviewFile = file;
        m_reviewIsVideo = false;
        disposePlayer();
        m_noPreview = false;
        Q_EMIT changed();
        co_return;
    }
    const QPointer<CameraCaptureController> self = this;
    auto player = std::make_unique<QMediaPlayer>();
    auto audio = std::make_unique<QAudioOutput>();
    const QPointer<QMediaPlayer> watched = player.get();
    bool opened = false;
    player->setAudioOutput(audio.get());
    player->setSource(QUrl::fromLocalFile(file));
    // Opening ends with a known length, or with an error or an invalid
    // file; a file that does neither in time counts as unplayable.
    const auto giveUp = std::chrono::steady_clock::now() + kPlayerOpenWait;
    while (watched && std::chrono::steady_clock::now() < giveUp) {
        const auto status = watched->mediaStatus();
        if (status == QMediaPlayer::InvalidMedia || watched->error() != QMediaPlayer::NoError)
            break;
        // A loaded status alone is not enough: the trim range needs a length above 0.
        if (status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::NoMedia && watched->duration() > 0) {
            opened = true;
            break;
        }
        auto waiting = QCoro::sleepFor(kPlayerPoll);
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    m_reviewFile = file;
    m_reviewIsVideo = true;
    // An unplayable file still enters the review and can be sent; it just has no player. While
    // m_lengthMs is 0, wantsTrim() lets it go out whole.
    if (!opened || !watched) {
        m_noPreview = true;
        Q_EMIT changed();
        co_return;
    }
    // Must come before the two moves, as it also resets m_playerAudio.
    disposePlayer();
    m_player = std::move(player);
    m_playerAudio = std::move(audio);
    m_player->setLoops(QMediaPlayer::Infinite);
    m_playerAudio->setVolume(1.0F);
    m_player->setVideoOutput(m_reviewOutput);
    m_player->play();
    m_noPreview = false;
    m_lengthMs = int(m_player->duration());
    // The range starts as the full length, which wantsTrim() counts as no cut.
    m_trimStartMs = 0;
    m_trimEndMs = m_lengthMs;
    Q_EMIT changed();
}

void CameraCaptureController::toggleOneTime()
{
    m_oneTime = !m_oneTime;
    Q_EMIT changed();
}

// Both values are stored as given, so the caller has to keep them in order and within the length.
void CameraCaptureController::setTrim(int startMs, int endMs)
{
    m_trimStartMs = startMs;
    m_trimEndMs = endMs;
    Q_EMIT changed();
}

void CameraCaptureController::seek(int ms)
{
    if (m_player)
        m_player->setPosition(ms);
}

void CameraCaptureController::send()
{
    sendNow();
}

// Cuts the video first when the range asks for it, then closes the screen with the path. When no
// state is in scope or the cut gives nothing, the whole file is sent instead.
QCoro::Task<> CameraCaptureController::sendNow()
{
    if (!reviewing() || m_sending)
        co_return;
    const QPointer<CameraCaptureController> self = this;
    QString path = m_reviewFile;
    // With no review path the file was captured here and may be deleted; otherwise it belongs to
    // the caller.
    const bool captured = m_reviewPath.isEmpty();
    if (m_reviewIsVideo && wantsTrim(m_lengthMs, m_trimStartMs, m_trimEndMs)) {
        // Holds off a second send while the cut is being made.
        m_sending = true;
        Q_EMIT changed();
        std::optional<QString> cut;
        if (AppState* state = AppScope::instance().state()) {
            auto cutting = state->media().trimVideo(path, m_trimStartMs, m_trimEndMs);
            cut = co_await std::move(cutting);
        }
        // The screen may have gone during the cut; no result is reported then.
        if (!self)
            co_return;
        m_sending = false;
        Q_EMIT changed();
        if (cut) {
            EventLog::instance().log(
                u"media", u"cam_trim", Json { { "was", m_lengthMs }, { "ms", m_trimEndMs - m_trimStartMs } });
            // The captured original is not needed once cut; a file the
            // caller gave stays theirs.
            if (captured) {
                // The player is still looping this file, so it goes before the file does.
                disposePlayer();
                QFile::remove(path);
            }
            path = *cut;
        }
    }
    EventLog::instance().log(u"media", u"cam_send", Json { { "video", m_reviewIsVideo }, { "vo", m_oneTime } });
    finish(QVariantMap { { u"path"_s, path }, { u"isVideo"_s, m_reviewIsVideo }, { u"viewOnce"_s, m_oneTime } });
}

// Clearing m_reviewFile is what makes reviewing() false. The one-time switch goes off as well, so
// it does not carry over to the next capture. Emits nothing; the caller does that.
void CameraCaptureController::resetReview()
{
    disposePlayer();
    m_reviewFile.clear();
    m_reviewIsVideo = false;
    m_noPreview = false;
    m_oneTime = false;
    m_lengthMs = 0;
    m_trimStartMs = 0;
    m_trimEndMs = 0;
    m_sending = false;
}

void CameraCaptureController::discardReview()
{
    if (!m_reviewPath.isEmpty()) {
        finish(QVariant());
        return;
    }
    // Copied because resetReview() clears the member, and that call has to come first so the
    // player lets go of the file before it is removed.
    const QString discarded = m_reviewFile;
    resetReview();
    QFile::remove(discarded);
    Q_EMIT changed();
    // A camera normally stays open behind a review, so one is opened only where none is held.
    // During a flip m_busy is set, and the flip brings its own camera.
    if (!m_camera && !m_busy && !m_cameras.isEmpty())
        open(m_cameraIndex);
}

} // namespace velkani
