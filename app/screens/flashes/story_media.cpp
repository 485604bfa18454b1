/*
 * Turns an author and item id into something a page can show: opened bytes for a picture, or a
 * playing temporary file for a recording. Both views look the item up through storyItemOf(), wait
 * for the state to fetch it, then check that they still exist before touching a member. The
 * picture view loads again at a change of story id. The media view loads once, when its QML
 * properties are complete, and from then on its player's signals drive ticks, readiness, end and
 * failure.
 */
#include "app/screens/flashes/story_media.h"

#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"
#include "app/models/story_item.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/social/flash_family.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<StoryItem> storyItemOf(AppState& state, const QString& author, const QString& id)
{
    for (StoryItem& item : state.flashes().storiesOf(author))
        if (item.id == id)
            return std::move(item);
    return std::nullopt;
}

// ---- the picture

void StoryPictureLoader::setAuthor(const QString& author)
{
    if (author == m_author)
        return;
    m_author = author;
    Q_EMIT changed();
}

// The author is read when the load starts and setAuthor() starts none, so it has to be in place
// before the id changes. Loading is set before the signal, because empty bytes without it read as
// failed().
void StoryPictureLoader::setStoryId(const QString& id)
{
    if (id == m_storyId)
        return;
    m_storyId = id;
    m_bytes.clear();
    m_loading = !id.isEmpty();
    Q_EMIT changed();
    if (m_loading)
        load(id);
}

// The id is taken by value, since the coroutine outlives the caller's reference. An item that is
// not found skips the fetch and ends with empty bytes, which failed() reports.
QCoro::Task<> StoryPictureLoader::load(QString id)
{
    QPointer<StoryPictureLoader> self = this;
    AppState* state = AppScope::instance().state();
    const std::optional<StoryItem> item = state ? storyItemOf(*state, m_author, id) : std::nullopt;
    std::optional<QByteArray> bytes;
    if (item) {
        auto fetching = state->flashes().fetchStoryImage(*item);
        bytes = co_await std::move(fetching);
    }
    // A newer item asked meanwhile: its own load answers.
    if (!self || self->m_storyId != id)
        co_return;
    m_loading = false;
    m_bytes = bytes.value_or(QByteArray());
    Q_EMIT changed();
}

// ---- video and audio

StoryMediaPlayer::StoryMediaPlayer(QObject* parent) : QObject(parent)
{
}

// The player is disconnected before stop(), so signals from stopping can't reach a half-destroyed
// object. It has no parent and is deleted by hand, taking its audio output with it, and it goes
// before the copy it reads is disposed of.
StoryMediaPlayer::~StoryMediaPlayer()
{
    PlaybackArbiter::instance().release(this);
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
    delete m_player;
    if (!m_copy.isEmpty())
        MediaFamily::disposeTmpCopy(m_copy);
}

// Loading waits for this point so that author, id and video have their QML values. Later changes
// to those three load nothing again.
void StoryMediaPlayer::componentComplete()
{
    m_completed = true;
    load();
}

void StoryMediaPlayer::setAuthor(const QString& author)
{
    m_author = author;
    Q_EMIT inputChanged();
}

void StoryMediaPlayer::setStoryId(const QString& id)
{
    m_storyId = id;
    Q_EMIT inputChanged();
}

void StoryMediaPlayer::setVideo(bool video)
{
    m_video = video;
    Q_EMIT inputChanged();
}

void StoryMediaPlayer::setVideoOutput(QObject* output)
{
    m_output = output;
    // The output may arrive after playback began, so a running player is given it here; play()
    // covers the case where it came first.
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputChanged();
}

QCoro::Task<> StoryMediaPlayer::load()
{
    QPointer<StoryMediaPlayer> self = this;
    AppState* state = AppScope::instance().state();
    const std::optional<StoryItem> item = state ? storyItemOf(*state, m_author, m_storyId) : std::nullopt;
    if (!item) {
        fail();
        co_return;
    }
    auto fetching = state->flashes().fetchStoryMediaTmp(*item);
    const std::optional<QString> copy = co_await std::move(fetching);
    // The copy belongs to nobody yet if the view went during the fetch, so it is handed back here;
    // otherwise play() stores it and the destructor does so.
    if (!self) {
        if (copy)
            MediaFamily::disposeTmpCopy(*copy);
        co_return;
    }
    if (!copy) {
        fail();
        co_return;
    }
    play(*copy);
}

void StoryMediaPlayer::play(const QString& copy)
{
    m_copy = copy;
    m_player = new QMediaPlayer;
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    m_player->setLoops(1);
    if (m_video && m_output)
        m_player->setVideoOutput(m_output);
    // A length of 0 means it is not known yet, so neither handler ticks until there is one. Ticks
    // also end with m_done, so a position reset after the end can't move the bar back.
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 length) {
        if (!m_done && length > 0)
            Q_EMIT tick(m_player->position(), length);
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_done && m_player->duration() > 0)
            Q_EMIT tick(position, m_player->duration());
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            finish();
        else if (status == QMediaPlayer::InvalidMedia)
            fail();
        else if (!m_ready && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
            m_ready = true;
            Q_EMIT stateChanged();
        }
    });
    // One broken recording may report both an error and InvalidMedia; the guard in fail() lets the
    // first through.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { fail(); });
    if (!m_video) {
        // The player that had the turn stops; a later claim stops this one.
        claimTurnPausing("flash", this, m_player);
    }
    // The source is set after the handlers are connected, so no early status or length is missed.
    m_player->setSource(QUrl::fromLocalFile(copy));
    m_player->play();
}

// Also reached before a player exists, when the item or its copy is not found. The flag is set
// before stop(), so signals from stopping find the guard closed. done() is not emitted for a
// failure.
void StoryMediaPlayer::fail()
{
    if (m_failed || m_done)
        return;
    m_failed = true;
    if (m_player)
        m_player->stop();
    PlaybackArbiter::instance().release(this);
    Q_EMIT stateChanged();
}

// Failure and end exclude each other: whichever comes first stands.
void StoryMediaPlayer::finish()
{
    if (m_done || m_failed)
        return;
    m_done = true;
    PlaybackArbiter::instance().release(this);
    Q_EMIT done();
}

} // namespace velkani
