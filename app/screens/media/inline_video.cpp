#include "app/screens/media/inline_video.h"

#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"
#include "app/screens/media/media_pager.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QScopeGuard>

namespace velkani {

namespace {

constexpr qint64 kEndMarginMs = 350;

} // namespace

bool videoReachedEnd(qint64 position, qint64 duration, qint64& last)
{
    if (duration <= 0)
        return false;
    const bool wrapped = position < last && last > duration / 2;
    last = position;
    return position >= duration - kEndMarginMs || wrapped;
}

InlineVideoPlayer::InlineVideoPlayer(QObject* parent) : QObject(parent)
{
}

InlineVideoPlayer::~InlineVideoPlayer()
{
    unload();
}

void InlineVideoPlayer::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT inputChanged();
}

void InlineVideoPlayer::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT inputChanged();
    if (m_active) {
        unload();
        load();
    }
}

void InlineVideoPlayer::setHeldMessage(const QVariant& message)
{
    // Taken for the next load: a playing video keeps going. A load that
    // came before the copy and found nothing runs again.
    const bool hadOne = held().has_value();
    m_held = message;
    Q_EMIT inputChanged();
    if (m_active && m_failed && !hadOne && held()) {
        unload();
        load();
    }
}

void InlineVideoPlayer::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    Q_EMIT inputChanged();
    if (on)
        load();
    else
        unload();
}

void InlineVideoPlayer::setVideoOutput(QObject* output)
{
    if (output == m_output)
        return;
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool InlineVideoPlayer::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

QUrl InlineVideoPlayer::source() const
{
    return m_player ? m_player->source() : QUrl();
}

qint64 InlineVideoPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 InlineVideoPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

std::optional<Message> InlineVideoPlayer::message() const
{
    AppState* state = AppScope::instance().state();
    if (const Message* found = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr)
        return *found;
    return held();
}

std::optional<Message> InlineVideoPlayer::held() const
{
    const Message* copy = heldMessageOf(m_held);
    return copy && !m_messageId.isEmpty() && copy->id() == m_messageId ? std::optional<Message>(*copy) : std::nullopt;
}

void InlineVideoPlayer::load()
{
    const quint64 generation = ++m_generation;
    if (m_failed) {
        m_failed = false;
        Q_EMIT stateChanged();
    }
    const std::optional<Message> shown = message();
    if (!shown) {
        fail();
        return;
    }
    loading(generation, *shown);
}

QCoro::Task<> InlineVideoPlayer::loading(quint64 generation, Message message)
{
    const QPointer<InlineVideoPlayer> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    ++m_loadsInFlight;
    const auto landed = qScopeGuard([self] {
        if (self)
            --self->m_loadsInFlight;
    });
    std::optional<QString> address;
    if (state->media().canStream(message)) {
        auto opening = state->media().mediaStreamUri(message);
        address = co_await std::move(opening);
    }
    QUrl source;
    QString copy;
    if (!address) {
        auto copying = state->media().mediaTmpPlain(message, false);
        const std::optional<QString> made = co_await std::move(copying);
        if (!self || generation != m_generation) {
            if (made)
                state->media().disposeTmpCopy(*made);
            co_return;
        }
        if (!made) {
            fail();
            co_return;
        }
        copy = *made;
        source = QUrl::fromLocalFile(copy);
    } else {
        if (!self || generation != m_generation) {
            state->media().releaseMediaStream(message);
            co_return;
        }
        m_streaming = true;
        source = QUrl(*address);
    }
    m_tmpPath = copy;
    m_playing = message;
    m_initialised = false;
    m_endedOnce = false;
    m_lastPosition = 0;
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    m_player->setLoops(QMediaPlayer::Infinite);
    if (m_output)
        m_player->setVideoOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &InlineVideoPlayer::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &InlineVideoPlayer::fail);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &InlineVideoPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &InlineVideoPlayer::watchEnd);
    connect(m_player, &QMediaPlayer::durationChanged, this, &InlineVideoPlayer::progressChanged);
    m_player->setSource(source);
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::onStatus()
{
    if (!m_player)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        fail();
        return;
    }
    if (m_initialised || (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia))
        return;
    m_initialised = true;
    claim();
    m_player->play();
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::fail()
{
    // The copy and the registration stay owned until the unload gives them back.
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
        PlaybackArbiter::instance().release(this);
    }
    m_failed = true;
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::claim()
{
    claimTurnPausing("video", this, m_player);
}

void InlineVideoPlayer::togglePlay()
{
    if (!m_player || !m_initialised)
        return;
    if (playing()) {
        m_player->pause();
    } else {
        claim();
        m_player->play();
    }
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::watchEnd()
{
    Q_EMIT progressChanged();
    if (!m_player || m_endedOnce)
        return;
    if (videoReachedEnd(m_player->position(), m_player->duration(), m_lastPosition)) {
        m_endedOnce = true;
        Q_EMIT playedOnce();
    }
}

void InlineVideoPlayer::unload()
{
    ++m_generation;
    PlaybackArbiter::instance().release(this);
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player->setSource(QUrl());
        delete m_player;
        m_player = nullptr;
        m_audio = nullptr;
    }
    AppState* state = AppScope::instance().state();
    if (!m_tmpPath.isEmpty()) {
        if (state)
            state->media().disposeTmpCopy(m_tmpPath);
        m_tmpPath.clear();
    }
    if (m_streaming && m_playing && state)
        state->media().releaseMediaStream(*m_playing);
    m_streaming = false;
    m_playing.reset();
    m_initialised = false;
    Q_EMIT stateChanged();
}

} // namespace velkani
