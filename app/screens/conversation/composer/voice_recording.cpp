/*
 * Records a voice note into a scratch file and sends it to the composer's chat. Starting creates
 * the recorder and arms two clock calls that re-arm themselves, one counting seconds and one
 * sampling the level; stopping moves the recorder into the coroutine, which sends or deletes the
 * file. Both coroutines can outlive this object, so they check a QPointer after waiting for the
 * recorder.
 */
#include "app/screens/conversation/composer/voice_recording.h"

#include "app/data/velkani_storage.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/media/voice_recorder.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QQuickItem>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

constexpr int kFailureMs = 1400;

} // namespace

VoiceRecording::VoiceRecording(QObject* parent) : QObject(parent)
{
}

VoiceRecording::~VoiceRecording()
{
    stopTimers();
    // Once stopAndSendRecording has taken the recorder this branch is skipped: that coroutine
    // finishes the stop and, finding this object gone, removes the file.
    if (m_recorder) {
        const bool wasRecording = m_recording || m_starting;
        m_recorder->cancel();
        if (wasRecording)
            show(kLeftWhileRecording, u"error"_s, NoticeSlot::kDefaultDurationMs);
    }
}

void VoiceRecording::setComposer(ComposerController* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT composerChanged();
}

QString VoiceRecording::elapsedTextOf(int seconds)
{
    // 65 seconds gives 65 / 60 = 1 and 65 % 60 = 5, padded to "1:05".
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

QString VoiceRecording::scratchFolder() const
{
    return VelkaniStorage::instance().dirFor(u"tmp").value_or(QDir::tempPath());
}

void VoiceRecording::show(const QString& text, const QString& kind, int durationMs)
{
    // A set hook replaces the default. Without one, the notice needs a page item as the chat
    // controller's parent and is dropped if there is none.
    if (notice) {
        notice(text, kind, durationMs);
        return;
    }
    ConversationController* chat = m_composer ? m_composer->controller() : nullptr;
    auto* page = chat ? qobject_cast<QQuickItem*>(chat->parent()) : nullptr;
    if (page)
        showVelkaniSnack(page, NoticeArgs { .text = text, .kind = kind, .durationMs = durationMs });
}

void VoiceRecording::setRecording(bool on)
{
    if (on == m_recording)
        return;
    m_recording = on;
    Q_EMIT recordingChanged();
}

void VoiceRecording::start()
{
    startRecording();
}

void VoiceRecording::stopAndSend()
{
    stopAndSendRecording();
}

QCoro::Task<> VoiceRecording::startRecording()
{
    // m_starting covers the wait for the recorder's answer, when m_recording is still false; a
    // second start in that gap would replace the recorder.
    if (m_recording || m_starting)
        co_return;
    const QPointer<VoiceRecording> self = this;
    // The desktop asks no permission of its own: a machine without an
    // input cannot start.
    m_starting = true;
    const QString path = VoiceRecorder::fileFor(scratchFolder(), Clock::instance().nowMs());
    m_recorder = std::make_unique<VoiceRecorder>(input.value_or(QMediaDevices::defaultAudioInput()));
    m_path = path;
    auto starting = m_recorder->start(path);
    const bool started = co_await std::move(starting);
    if (!self)
        co_return;
    m_starting = false;
    if (!started) {
        m_recorder.reset();
        m_path.clear();
        show(kStartFailed, u"error"_s, kFailureMs);
        co_return;
    }
    // Reset before recordingChanged goes out, so the bar does not open with the last note's time
    // and level.
    m_elapsedSec = 0;
    m_level = 0.0;
    setRecording(true);
    Q_EMIT elapsedChanged();
    Q_EMIT levelChanged();
    armTick();
    armLevel();
}

void VoiceRecording::armTick()
{
    m_tick = Clock::instance().schedule(std::chrono::milliseconds(kTickMs), [this] {
        // armTick assigns m_tick, which would destroy this call in the middle of its own run if it
        // still sat there.
        m_tickFiring = std::move(m_tick);
        ++m_elapsedSec;
        Q_EMIT elapsedChanged();
        armTick();
    });
}

void VoiceRecording::armLevel()
{
    m_levelTick = Clock::instance().schedule(std::chrono::milliseconds(kLevelMs), [this] {
        m_levelFiring = std::move(m_levelTick);
        // A failed read changes nothing.
        if (const std::optional<double> dbfs = m_recording && m_recorder ? m_recorder->amplitudeDb() : std::nullopt) {
            m_level = VoiceRecorder::smoothedLevel(m_level, *dbfs);
            Q_EMIT levelChanged();
        }
        armLevel();
    });
}

void VoiceRecording::stopTimers()
{
    m_tick.reset();
    m_levelTick.reset();
}

QCoro::Task<> VoiceRecording::stopAndSendRecording()
{
    // A second stop finds the recorder already moved away and returns. m_recording stays true
    // until the first stop is through, which keeps a new start out as well.
    if (!m_recording || !m_recorder)
        co_return;
    const QPointer<VoiceRecording> self = this;
    stopTimers();
    // The count rises with each full tick, so a note stopped after 0.9 s still reads 0 and is
    // dropped.
    const bool tooShort = m_elapsedSec < 1;
    std::unique_ptr<VoiceRecorder> recorder = std::move(m_recorder);
    m_path.clear();
    auto stopping = recorder->stop();
    const std::optional<QString> path = co_await std::move(stopping);
    recorder.reset();
    if (!self) {
        if (path)
            QFile::remove(*path);
        co_return;
    }
    setRecording(false);
    ConversationController* chat = m_composer ? m_composer->controller() : nullptr;
    AppState* state = chat ? chat->state() : nullptr;
    const Conversation* conversation = chat ? chat->conversation() : nullptr;
    if (!path || tooShort || !state || !conversation) {
        if (path)
            QFile::remove(*path);
        co_return;
    }
    VoiceSendOptions options;
    // Taken only when the note is about to be handed over, so one that is too short leaves the
    // reply armed.
    options.reply = chat->takeReply();
    auto sending = state->mediaSend().sendVoice(*conversation, *path, std::move(options));
    co_await std::move(sending);
    // A note the state refused (its size) is not kept either.
    QFile::remove(*path);
    if (self && chat)
        chat->scrollToBottom();
}

void VoiceRecording::cancel()
{
    // Harmless while idle: there is no recorder to cancel, and setRecording stays silent when
    // nothing changes.
    stopTimers();
    if (m_recorder)
        m_recorder->cancel();
    m_recorder.reset();
    m_path.clear();
    setRecording(false);
}

} // namespace velkani
