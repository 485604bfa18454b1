/*
 * Plays one sealed item through a plain copy made on first need, and measures its length in the
 * background. toggling(), seeking() and the player probe all go through _load(), which makes the
 * copy and gives it to the player; followPlayback() then writes the player's events into the
 * members the getters read. Probes wait in one process-wide queue and put their results into
 * caches shared by the rows. The coroutines outlive the call that started them, so they check a
 * QPointer to the row after a wait before they touch its members.
 */
#include "app/media/view/sealed_audio_row.h"

#include "app/l10n/playback_arbiter.h"
#include "app/media/mp4_duration.h"
#include "app/media/view/playback_follow.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QHash>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <deque>
#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

using Micros = std::chrono::microseconds;

// Filled from two sides: by finished probes, and by the player of a started row when it reports a
// length above 0.
QHash<QString, Micros>& _known()
{
    static QHash<QString, Micros> known;
    return known;
}

// Keys are only added, so a key stays here until the process ends.
QSet<QString>& _unreadable()
{
    static QSet<QString> unreadable;
    return unreadable;
}

// The probes of all rows, run strictly one after another in the order they
// were queued; a failing probe ends quietly and the next one runs.
struct ProbeChain {
    // Functions that make a task, not tasks: a QCoro task begins running as soon as it is created,
    // which would start the probes side by side.
    std::deque<std::function<QCoro::Task<>()>> waiting;
    bool running = false;
};

ProbeChain& _probeChain()
{
    static ProbeChain chain;
    return chain;
}

QCoro::Task<> runProbeChain()
{
    ProbeChain& chain = _probeChain();
    while (!chain.waiting.empty()) {
        // Moved out before it runs: the queue can grow during the wait, and the function with its
        // captures must live until its task is done.
        const std::function<QCoro::Task<>()> step = std::move(chain.waiting.front());
        chain.waiting.pop_front();
        try {
            auto probing = step();
            co_await std::move(probing);
        } catch (...) {
        }
    }
    // Reached only with an empty queue. A probe added during a wait is picked up by the loop, so
    // appendProbe() need not start a second one.
    chain.running = false;
}

void appendProbe(std::function<QCoro::Task<>()> step)
{
    ProbeChain& chain = _probeChain();
    chain.waiting.push_back(std::move(step));
    if (chain.running)
        return;
    // Set here and not in the loop, so that rows started before the timer fires do not start a
    // second loop.
    chain.running = true;
    // From the event loop, like every later step: the row that queued the
    // first probe has finished starting by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { runProbeChain(); });
}

// Resumes once `signal` of `sender` fires with arguments `accept` takes, once
// `row` goes, or after `limit`. The wait never hangs on an object that was
// destroyed meanwhile, so neither does the chain.
template <typename Sender, typename Signal, typename Accept>
QCoro::Task<> wakeOn(QObject* row, Sender* sender, Signal signal, Accept accept,
    std::chrono::milliseconds limit = std::chrono::milliseconds(std::numeric_limits<int>::max()))
{
    // The timer is both the time limit and the thing awaited. The signals only restart it with 0
    // ms, so the coroutine resumes from the event loop and not inside the sender's signal or the
    // row's destructor. As the context of both connections, it also ends them when the wait is
    // over.
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(sender, signal, &wake, [&wake, accept](auto... args) {
        if (accept(args...))
            wake.start(0);
    });
    QObject::connect(row, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
    // The default limit, the largest int in milliseconds, is about 24 days, so in practice such a
    // wait ends by signal or by the row's end.
    wake.start(limit);
    co_await wake;
}

QCoro::Task<> probeStep(QPointer<SealedAudioRow> row, QString key)
{
    // The row may have gone while its probe was queued; its key then stays unmeasured and open to
    // a later row.
    if (!row)
        co_return;
    auto probing = row->_probeLength(key);
    co_await std::move(probing);
}

} // namespace

SealedAudioRow::SealedAudioRow(QObject* parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(m_player))
{
    // Qt's player here loads no media, so learns no length, without an output.
    m_player->setAudioOutput(m_audio);
}

SealedAudioRow::~SealedAudioRow()
{
    PlaybackArbiter::instance().release(this);
    // Cut before stop(), whose state change would otherwise call back into a row being destroyed.
    // Playing ends before the plain copy is handed back.
    m_player->disconnect(this);
    m_player->stop();
    if (!m_plainPath.isEmpty() && release)
        release(m_plainPath);
}

void SealedAudioRow::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT inputChanged();
}

qint64 SealedAudioRow::knownDurationMs() const
{
    return m_knownDuration ? std::chrono::duration_cast<std::chrono::milliseconds>(*m_knownDuration).count() : -1;
}

void SealedAudioRow::setKnownDurationMs(qint64 ms)
{
    // Negative values all become "unknown", so -5 after -1 changes nothing and reads back as -1. 0
    // counts as known: start() then queues no probe.
    const std::optional<Micros> known = ms >= 0 ? std::optional<Micros>(std::chrono::milliseconds(ms)) : std::nullopt;
    if (known == m_knownDuration)
        return;
    m_knownDuration = known;
    // Two signals, because the length also feeds lengthMs, progress and timeText, which notify
    // through stateChanged.
    Q_EMIT inputChanged();
    Q_EMIT stateChanged();
}

void SealedAudioRow::setProbeKey(const QString& key)
{
    if (key == m_probeKey)
        return;
    // start() queues the probe with the key it finds, so the key has to be set before that.
    m_probeKey = key;
    Q_EMIT inputChanged();
}

void SealedAudioRow::setPlaybackKind(const QString& kind)
{
    if (kind == m_playbackKind)
        return;
    m_playbackKind = kind;
    Q_EMIT inputChanged();
}

qint64 SealedAudioRow::lengthMs() const
{
    if (m_playerDurationMs > 0)
        return m_playerDurationMs;
    // Used until the player reports a length. Parts of a millisecond are cut: 65432900 µs gives
    // 65432.
    const std::optional<Micros> other = m_knownDuration ? m_knownDuration : m_probedDuration;
    return other ? std::chrono::duration_cast<std::chrono::milliseconds>(*other).count() : 0;
}

double SealedAudioRow::progress() const
{
    if (m_drag)
        return *m_drag;
    const qint64 length = lengthMs();
    // Clamped because the position can run past a length that came from the caller or the header.
    // 13000 of 65000 ms gives 0.2.
    return length > 0 ? std::clamp(double(m_positionMs) / double(length), 0.0, 1.0) : 0.0;
}

qint64 SealedAudioRow::shownPositionMs() const
{
    const qint64 length = lengthMs();
    // With a length of 65000 ms a drag at 0.25 shows 16250. Without a length a drag has no place
    // in time, so the real position is shown.
    return m_drag && length > 0 ? qint64(double(length) * *m_drag) : m_positionMs;
}

QString SealedAudioRow::clock(qint64 ms)
{
    // Cut, not rounded: 65999 ms is 65 seconds and shows 1:05. Negative input shows 0:00.
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

QString SealedAudioRow::timeText() const
{
    const qint64 length = lengthMs();
    const QString total = length > 0 ? clock(length) : u"—:—"_s;
    const qint64 shown = shownPositionMs();
    if (m_playing || shown > 0 || m_drag)
        return clock(shown) + u" / "_s + total;
    return total;
}

std::optional<std::chrono::microseconds> SealedAudioRow::knownLength(const QString& key)
{
    // Empty both for a key not yet measured and for one that failed; isUnreadable() tells them
    // apart.
    const auto found = _known().constFind(key);
    return found == _known().constEnd() ? std::nullopt : std::optional(*found);
}

bool SealedAudioRow::isUnreadable(const QString& key)
{
    return _unreadable().contains(key);
}

void SealedAudioRow::start()
{
    // A second run would connect the player's signals twice and could queue a second probe.
    if (m_started)
        return;
    m_started = true;
    // The source stays loaded after playing (Qt's player keeps it after the end).
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        // A length of 0 still reaches the member below, but is kept out of the cache, where it
        // would pass for a measured one.
        if (!m_probeKey.isEmpty() && ms > 0)
            _known().insert(m_probeKey, std::chrono::milliseconds(ms));
        m_playerDurationMs = ms;
        Q_EMIT stateChanged();
    });
    if (!m_knownDuration && !m_probeKey.isEmpty()) {
        m_probedDuration = knownLength(m_probeKey);
        // The key is copied, so a later change does not affect the queued probe, and the QPointer
        // lets the row go while it waits.
        if (!m_probedDuration && !isUnreadable(m_probeKey))
            appendProbe([row = QPointer(this), key = m_probeKey] { return probeStep(row, key); });
    }
    followPlayback(*m_player, *this, { m_positionMs, m_playing, m_completed }, [this] { Q_EMIT stateChanged(); });
}

QCoro::Task<bool> SealedAudioRow::_load()
{
    const QPointer<SealedAudioRow> self = this;
    // Another caller is already loading. The wait also ends when the row goes, hence the check of
    // `self` before the state is read.
    if (m_loadState == LoadState::pending) {
        auto settling = wakeOn(this, this, &SealedAudioRow::loadSettled, [] { return true; });
        co_await std::move(settling);
        co_return self&& m_loadState == LoadState::ready;
    }
    if (m_loadState == LoadState::ready)
        co_return true;
    // Set before the first co_await, so a call that comes during the wait joins this load and no
    // second copy is made.
    m_loadState = LoadState::pending;
    // A path from an earlier attempt is kept, so a retry after a player error sets the same copy
    // again without calling `load`.
    if (m_plainPath.isEmpty()) {
        // Copies: the row may go while the copy is made.
        const Load loader = load;
        const Release releaser = release;
        std::optional<QString> path;
        try {
            if (loader) {
                auto loading = loader();
                path = co_await std::move(loading);
            }
        } catch (...) {
            path.reset();
        }
        if (!self) {
            // Made for a row that is gone: handed back at once.
            if (path && !path->isEmpty() && releaser)
                releaser(*path);
            co_return false;
        }
        if (path)
            m_plainPath = *path;
    }
    if (!m_plainPath.isEmpty())
        m_player->setSource(QUrl::fromLocalFile(m_plainPath));
    const bool ready = !m_plainPath.isEmpty() && m_player->error() == QMediaPlayer::NoError;
    // A failure goes back to none, which lets the next call try again. The state is set before
    // loadSettled because the waiting callers read it when they resume.
    m_loadState = ready ? LoadState::ready : LoadState::none;
    Q_EMIT loadSettled();
    co_return ready;
}

QCoro::Task<std::optional<std::chrono::microseconds>> SealedAudioRow::_probeFromPlayer()
{
    const QPointer<SealedAudioRow> self = this;
    auto loading = _load();
    const bool loaded = co_await std::move(loading);
    if (!self || !loaded)
        co_return std::nullopt;
    // The length may have arrived during the load; waiting for its signal then would run to the
    // time limit.
    if (m_player->duration() <= 0) {
        auto waiting = wakeOn(
            this, m_player, &QMediaPlayer::durationChanged, [](qint64 ms) { return ms > 0; }, kPlayerProbeTimeout);
        co_await std::move(waiting);
        if (!self)
            co_return std::nullopt;
    }
    // Read again, since the wait ends the same way on a signal and on the time limit; after the
    // limit it may still be 0.
    const qint64 ms = m_player->duration();
    co_return ms > 0 ? std::optional<Micros>(std::chrono::milliseconds(ms)) : std::nullopt;
}

QCoro::Task<> SealedAudioRow::_probeLength(QString key)
{
    const QPointer<SealedAudioRow> self = this;
    // Looked up again: another row with the same key may have been measured while this one was
    // queued.
    if (const std::optional<Micros> known = knownLength(key)) {
        m_probedDuration = known;
        Q_EMIT stateChanged();
        co_return;
    }
    std::optional<Micros> duration;
    // A copy of the function, because the row may go while the bytes are read. A header that gives
    // a length spares making the plain copy.
    if (const HeaderBytes bytesOf = headerBytes) {
        try {
            auto reading = bytesOf();
            const std::optional<QByteArray> bytes = co_await std::move(reading);
            if (bytes)
                duration = mp4Duration(*bytes);
        } catch (...) {
            duration.reset();
        }
    }
    if (!duration) {
        // A row that went before its player could measure leaves the key
        // open: a later row measures it.
        if (!self)
            co_return;
        try {
            auto probing = _probeFromPlayer();
            duration = co_await std::move(probing);
        } catch (...) {
            duration.reset();
        }
        if (!self && !duration)
            co_return;
    }
    // A length below one microsecond counts as none.
    if (!duration || *duration < 1us) {
        _unreadable().insert(key);
        co_return;
    }
    // Stored even when the row has gone, so the work serves later rows with this key.
    _known().insert(key, *duration);
    if (self) {
        m_probedDuration = duration;
        Q_EMIT stateChanged();
    }
}

void SealedAudioRow::toggle(QQuickItem* context)
{
    // The returned task is dropped, but the coroutine runs on to its end; its QPointer parameter
    // lets `context` go meanwhile.
    toggling(context);
}

void SealedAudioRow::seek(double fraction)
{
    seeking(fraction);
}

void SealedAudioRow::dragTo(double fraction)
{
    m_drag = std::clamp(fraction, 0.0, 1.0);
    Q_EMIT stateChanged();
}

void SealedAudioRow::endDrag()
{
    // The drag is cleared before the seek, so the getters go back to the real position. A call
    // without a drag seeks nothing.
    const std::optional<double> dropped = std::exchange(m_drag, std::nullopt);
    Q_EMIT stateChanged();
    if (dropped)
        seeking(*dropped);
}

void SealedAudioRow::cancelDrag()
{
    m_drag.reset();
    Q_EMIT stateChanged();
}

void SealedAudioRow::stop()
{
    m_player->stop();
    PlaybackArbiter::instance().release(this);
}

QCoro::Task<> SealedAudioRow::seeking(double fraction)
{
    const QPointer<SealedAudioRow> self = this;
    auto loading = _load();
    const bool ready = co_await std::move(loading);
    // A row that is gone, a failed load and an unknown length all end here as 0.
    const qint64 length = self && ready ? lengthMs() : 0;
    if (length <= 0)
        co_return;
    const qint64 target = qint64(double(length) * std::clamp(fraction, 0.0, 1.0));
    // Otherwise the next toggle after a pause would start from 0:00 and lose the place just
    // chosen.
    m_completed = false;
    m_player->setPosition(target);
    // Written at once, so the bar does not jump back until the player reports the new position.
    m_positionMs = target;
    Q_EMIT stateChanged();
    if (!m_playing)
        resume();
}

void SealedAudioRow::resume()
{
    const QPointer<SealedAudioRow> self = this;
    // The turn is claimed before play(), so the former holder is told first. The callback may be
    // called after this row is gone, hence the QPointer.
    PlaybackArbiter::instance().claim(m_playbackKind.toUtf8().constData(), this, [self] {
        if (self)
            self->stopByOther();
    });
    m_player->play();
}

void SealedAudioRow::stopByOther()
{
    // Paused, not stopped: the position stays, and the next toggle goes on from there.
    m_player->pause();
}

QCoro::Task<> SealedAudioRow::toggling(QPointer<QQuickItem> context)
{
    // Presses during the load are dropped, so a double press does not play and pause at once.
    if (m_busy)
        co_return;
    const QPointer<SealedAudioRow> self = this;
    m_busy = true;
    Q_EMIT stateChanged();
    auto loading = _load();
    const bool ready = co_await std::move(loading);
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT stateChanged();
    if (!ready) {
        Q_EMIT openFailed(context);
        co_return;
    }
    // Read after the load, because a seek may have started playing in the meantime.
    if (m_playing) {
        m_player->pause();
        PlaybackArbiter::instance().release(this);
        co_return;
    }
    // A finished row, or one never played, starts from 0:00; a paused one
    // goes on where it stopped.
    if (m_completed || m_positionMs == 0 || (m_playerDurationMs > 0 && m_positionMs >= m_playerDurationMs)) {
        m_player->setPosition(0);
        m_positionMs = 0;
        m_completed = false;
    }
    resume();
}

} // namespace velkani
