/*
 * Plays one message's video in place, from a stream address if one can be had and otherwise from a
 * temporary plain copy. Activation, or a new message id while active, leads to load, which finds
 * the message and starts the coroutine `loading`; that opens the source in the TurnPlayer, whose
 * signals then drive playing, failure and the end check. Each load and unload raises m_generation,
 * and a coroutine that wakes with an older number gives back what it obtained. What was opened
 * stays recorded in the members until unload releases it.
 */
#include "app/screens/media/inline_video.h"

#include "app/media/view/turn_player.h"
#include "app/screens/media/media_pager.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QScopeGuard>

namespace velkani {

namespace {

constexpr qint64 kEndMarginMs = 350;

} // namespace

// With a duration of 10000, position 9700 counts as the end (9650 or more), and so does 100 after
// a `last` of 9500. Going back from 3000 to 1000 does not, since 3000 is not past half. While the
// duration is unknown, `last` is left alone.
bool videoReachedEnd(qint64 position, qint64 duration, qint64& last)
{
    if (duration <= 0)
        return false;
    const bool wrapped = position < last && last > duration / 2;
    last = position;
    return position >= duration - kEndMarginMs || wrapped;
}

InlineVideoPlayer::InlineVideoPlayer(QObject* parent) : QObject(parent), m_media(new TurnPlayer("video", this))
{
    connect(m_media, &TurnPlayer::loadedOnce, this, &InlineVideoPlayer::onLoaded);
    connect(m_media, &TurnPlayer::failed, this, &InlineVideoPlayer::fail);
    connect(m_media, &TurnPlayer::playbackStateChanged, this, &InlineVideoPlayer::stateChanged);
    connect(m_media, &TurnPlayer::positionChanged, this, &InlineVideoPlayer::watchEnd);
    connect(m_media, &TurnPlayer::durationChanged, this, &InlineVideoPlayer::progressChanged);
}

InlineVideoPlayer::~InlineVideoPlayer()
{
    // Gives back the copy or stream still held. Loads that are still waiting find `self` null and
    // clean up on their own.
    unload();
}

// Does not reload, unlike setMessageId; when both change on an active player, set this first so
// that the reload looks in the right chat.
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
        // Unloading first returns the old copy or stream before the next load overwrites the
        // members that record it.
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
    m_media->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool InlineVideoPlayer::ready() const
{
    return m_media->loaded();
}

bool InlineVideoPlayer::playing() const
{
    return m_media->playing();
}

QUrl InlineVideoPlayer::source() const
{
    return m_media->source();
}

qint64 InlineVideoPlayer::position() const
{
    return m_media->position();
}

qint64 InlineVideoPlayer::duration() const
{
    return m_media->duration();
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
    // The id must match, so that a copy left from an earlier message is not played under the new
    // id.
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

// The message is taken by value because the caller's copy ends while this waits.
QCoro::Task<> InlineVideoPlayer::loading(quint64 generation, Message message)
{
    const QPointer<InlineVideoPlayer> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    ++m_loadsInFlight;
    // Runs on every way out, overtaken loads included, and leaves the counter alone if the player
    // is gone.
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
    // Reached without an address both when the message cannot be streamed and when asking for an
    // address gave none.
    if (!address) {
        auto copying = state->media().mediaTmpPlain(message, false);
        const std::optional<QString> made = co_await std::move(copying);
        // Tested before the failure below; otherwise an overtaken load without a copy would mark
        // the newer one as failed.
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
        // The registration was made for a load that no longer counts, and no unload would know of
        // it.
        if (!self || generation != m_generation) {
            state->media().releaseMediaStream(message);
            co_return;
        }
        m_streaming = true;
        source = QUrl(*address);
    }
    // Empty for a stream, which tells unload that there is no copy to dispose of.
    m_tmpPath = copy;
    m_playing = message;
    m_endedOnce = false;
    // Without this, a late position from the previous video could make the first one here look
    // like a wrap.
    m_lastPosition = 0;
    m_media->open(source, m_output, true);
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::onLoaded()
{
    m_media->play();
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::fail()
{
    // The copy and the registration stay owned until the unload gives them
    // back; the player goes later, as this may run inside its own signals.
    m_media->end(TurnPlayer::End::Later);
    m_failed = true;
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::togglePlay()
{
    if (!ready())
        return;
    if (playing())
        m_media->pause();
    else
        m_media->play();
    Q_EMIT stateChanged();
}

void InlineVideoPlayer::watchEnd()
{
    Q_EMIT progressChanged();
    // Once the end was seen, further loops are ignored until the next load clears the flag.
    if (!m_media->isOpen() || m_endedOnce)
        return;
    if (videoReachedEnd(m_media->position(), m_media->duration(), m_lastPosition)) {
        m_endedOnce = true;
        Q_EMIT playedOnce();
    }
}

void InlineVideoPlayer::unload()
{
    // Raised first so that waiting loads become outdated. The player then ends before its source
    // is taken away. A second call finds no path and no stream, and releases nothing twice.
    ++m_generation;
    m_media->end(TurnPlayer::End::Now);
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
    Q_EMIT stateChanged();
}

} // namespace velkani
