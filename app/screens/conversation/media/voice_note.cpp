/*
 * Plays one voice note through a plain temporary copy and a media player created on first need. A
 * change of id or of the note's availability leads to follow, which notifies QML and starts
 * prepare when the file arrives; a tap goes through the same prepare before it plays or pauses.
 * Position, length and playing state come back from the player and drive the progress and status
 * text. The coroutines hold a guarded pointer to the card, since it can be destroyed while they
 * wait.
 */
#include "app/screens/conversation/media/voice_note.h"

#include "app/l10n/lang.h"
#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_follow.h"
#include "app/screens/conversation/media/media_retry.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The pointer belongs to the state, so callers look the note up anew each time instead of storing
// it.
const Message* noteOf(const QString& contactId, const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    return state ? state->loadedMessage(contactId, messageId) : nullptr;
}

} // namespace

VoiceNotePlayer::VoiceNotePlayer(QObject* parent) : QObject(parent)
{
    // The status text is translated, so a language change must make QML read it again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &VoiceNotePlayer::stateChanged);
    AppScope::maybeOf(this, &VoiceNotePlayer::follow);
}

VoiceNotePlayer::~VoiceNotePlayer()
{
    // The order matters: the turn is given up first, then the player is cut off from this object
    // so that stopping it calls nothing back, and it is deleted before the file it plays is
    // disposed of.
    PlaybackArbiter::instance().release(this);
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        delete m_player;
    }
    if (!m_copy.isEmpty()) {
        if (AppState* state = AppScope::instance().state())
            state->media().disposeTmpCopy(m_copy);
    }
}

void VoiceNotePlayer::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT inputChanged();
    follow();
}

void VoiceNotePlayer::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT inputChanged();
    follow();
}

void VoiceNotePlayer::follow()
{
    const bool file = hasFile();
    const bool isGone = gone();
    // Only a change of the pair goes on, so unrelated state changes emit nothing. False to true
    // for the file also prepares it; true to false only notifies.
    if (file == m_hadFile && isGone == m_wasGone)
        return;
    const bool arrived = file && !m_hadFile;
    m_hadFile = file;
    m_wasGone = isGone;
    Q_EMIT inputChanged();
    Q_EMIT stateChanged();
    if (arrived)
        prepare();
}

void VoiceNotePlayer::retry()
{
    if (gone() && !m_fetching)
        fetchAgain();
}

QCoro::Task<> VoiceNotePlayer::fetchAgain()
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const Message* note = conversation ? noteOf(m_contactId, m_messageId) : nullptr;
    // Without a media key there is nothing to fetch the note with.
    if (!note || !note->mediaKey())
        co_return;
    const QPointer<VoiceNotePlayer> self = this;
    m_fetching = true;
    // The state clears the gone mark and notifies when the file arrives.
    auto fetching = fetchOnTap(*state, *conversation, *note);
    co_await std::move(fetching);
    if (self)
        m_fetching = false;
}

bool VoiceNotePlayer::voice() const
{
    const Message* note = noteOf(m_contactId, m_messageId);
    return note && note->mediaKind() == MediaKind::voice;
}

bool VoiceNotePlayer::hasFile() const
{
    const Message* note = noteOf(m_contactId, m_messageId);
    // voice() is true only for a loaded note, so it must come first: it guards the dereferences
    // after it.
    return voice() && note->mediaPath() && !note->mediaPath()->isEmpty();
}

bool VoiceNotePlayer::gone() const
{
    const Message* note = noteOf(m_contactId, m_messageId);
    return note && note->mediaGone();
}

double VoiceNotePlayer::progress() const
{
    // 30000 of 120000 ms gives 0.25; a position reported past the end is held at 1.
    return m_duration > 0 ? std::clamp(double(m_position) / double(m_duration), 0.0, 1.0) : 0.0;
}

QString VoiceNotePlayer::formatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

QString VoiceNotePlayer::statusText() const
{
    // Asked before the file, so a gone note offers the retry instead of the plain label.
    if (gone())
        return tx(u"Unavailable · tap to retry"_s);
    if (!hasFile())
        return tx(u"Voice note"_s);
    // An untouched note shows its length, one that plays or is paused midway its position: 65000
    // ms paused at 12000 reads "0:12", not "1:05".
    const qint64 shown = m_playing || m_position > 0 ? m_position : m_duration;
    return formatDuration(shown / 1000);
}

void VoiceNotePlayer::ensurePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    // Owned by the player, so deleting the player frees it too.
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_duration = duration;
        Q_EMIT stateChanged();
    });
    followPlayback(*m_player, *this, { m_position, m_playing, m_completed }, [this] { Q_EMIT stateChanged(); });
}

QCoro::Task<bool> VoiceNotePlayer::prepare()
{
    if (m_prepared)
        co_return true;
    const QPointer<VoiceNotePlayer> self = this;
    AppState* state = AppScope::instance().state();
    const Message* note = noteOf(m_contactId, m_messageId);
    if (m_copy.isEmpty()) {
        // A second call while the copy is being written gets false, so a tap at that moment does
        // nothing and no second copy is made.
        if (!state || !note || !hasFile() || m_loading)
            co_return false;
        m_loading = true;
        auto copying = state->media().mediaTmpPlain(*note, false);
        const std::optional<QString> made = co_await std::move(copying);
        if (!self) {
            // The card went while the copy was written: it goes at once.
            if (made)
                state->media().disposeTmpCopy(*made);
            co_return false;
        }
        m_loading = false;
        if (!made)
            co_return false;
        m_copy = *made;
    }
    // Reached with a copy in hand, new or kept from an earlier attempt; a retry after a player
    // error therefore does not write the file again.
    ensurePlayer();
    m_player->setSource(QUrl::fromLocalFile(m_copy));
    m_prepared = m_player->error() == QMediaPlayer::NoError;
    co_return m_prepared;
}

void VoiceNotePlayer::toggle()
{
    if (hasFile())
        toggling();
}

void VoiceNotePlayer::stopByOther()
{
    // Paused, not stopped, so the position survives and the next tap resumes from there.
    if (m_player)
        m_player->pause();
    m_playing = false;
    Q_EMIT stateChanged();
}

QCoro::Task<> VoiceNotePlayer::toggling()
{
    const QPointer<VoiceNotePlayer> self = this;
    auto preparing = prepare();
    const bool ready = co_await std::move(preparing);
    if (!self || !ready || !m_player)
        co_return;
    if (m_playing) {
        m_player->pause();
        PlaybackArbiter::instance().release(this);
        co_return;
    }
    // The turn is claimed before play. The arbiter may call back later than this card lives, hence
    // the guarded pointer in the callback.
    PlaybackArbiter::instance().claim("voice", this, [self] {
        if (self)
            self->stopByOther();
    });
    // Starts over when the note has finished or never begun: position 65000 of 65000 rewinds,
    // 12000 of 65000 resumes.
    if (m_completed || m_position == 0 || (m_duration > 0 && m_position >= m_duration)) {
        m_player->stop();
        m_completed = false;
    }
    m_player->play();
    m_playing = true;
    // If the turn is not held by this card after starting, playback is taken back at once.
    if (PlaybackArbiter::instance().holder() != this) {
        m_player->pause();
        m_playing = false;
    }
    Q_EMIT stateChanged();
}

} // namespace velkani
