/*
 * Shows a reaction as a still first frame, or as a looping frame set while playing. A new reaction
 * or a play change goes through _load, whose coroutine fetches what the view still lacks and then
 * starts the timer; each tick advances the index that paint reads. Requests outlive the view and
 * its reaction, so after every wait the coroutine checks the generation before it touches the
 * view. A hold on a frame set belongs to the running request first and to the view once the set is
 * accepted, and whoever has it gives it back.
 */
#include "app/expressive/view/mm_composite.h"

#include "app/diag/event_log.h"
#include "app/expressive/mm_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace velkani {

namespace {

// A failed pack picture leaves the view empty; nobody awaits the view's
// loading, so the failure goes to the log of uncaught errors.
QCoro::Task<> loggingFailures(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        EventLog::instance().logError(u"uncaught", e);
    }
}

} // namespace

MmComposite::MmComposite(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

MmComposite::~MmComposite()
{
    // The timer callback captures this, so it goes first. A request still pending is not
    // cancelled: it sees the null pointer and gives back its own hold.
    m_timer.reset();
    _giveBack();
}

void MmComposite::setReaction(
    std::shared_ptr<MmAssets> assets, MmPack pack, MmTemplate tmpl, std::shared_ptr<const MmIdentity> identity)
{
    // Packs and templates are compared by id, so handing over the same reaction again keeps the
    // frames and the position of the animation.
    const bool changed = !m_assets || assets != m_assets || pack.id != m_pack.id || tmpl.id != m_template.id;
    if (changed) {
        m_timer.reset();
        // Must come before the members below are replaced, because the hold is given back under
        // the old pack and template.
        _giveBack();
        m_holdPending = false;
        m_firstPending = false;
        m_frames.reset();
        m_first = QImage();
        m_index = 0;
        ++m_generation;
    }
    m_assets = std::move(assets);
    m_pack = std::move(pack);
    m_template = std::move(tmpl);
    m_identity = std::move(identity);
    if (changed)
        _load();
    update();
}

void MmComposite::setPlay(bool play)
{
    if (play == m_play)
        return;
    m_play = play;
    Q_EMIT playChanged();
    if (m_assets)
        _load();
}

void MmComposite::setSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
}

void MmComposite::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void MmComposite::_load()
{
    if (!m_play)
        _stop();
    auto loading = loggingFailures(_loading(QPointer<MmComposite>(this), m_generation));
    // A started coroutine runs on when its task is dropped.
    Q_UNUSED(loading);
}

QCoro::Task<> MmComposite::_loading(QPointer<MmComposite> self, quint64 generation)
{
    // The null test has to come first: the generation can only be read while the view exists.
    const auto stale = [&] { return !self || self->m_generation != generation; };
    // Kept by value: the view may be gone when a request ends.
    const std::shared_ptr<MmAssets> assets = self->m_assets;
    const MmPack pack = self->m_pack;
    const MmTemplate tmpl = self->m_template;
    if (self->m_first.isNull() && !self->m_firstPending) {
        self->m_firstPending = true;
        auto firsting = assets->firstFrame(pack, tmpl);
        QImage first;
        try {
            first = co_await std::move(firsting);
        } catch (...) {
            // Clearing the flag lets a later _load ask again. A stale request leaves it alone,
            // since it now belongs to the newer reaction.
            if (!stale())
                self->m_firstPending = false;
            throw;
        }
        if (stale())
            co_return;
        self->m_firstPending = false;
        self->m_first = first;
        self->update();
    }
    // A single frame or a rate of zero stays still. The pending flag also covers play switched off
    // and on during a request: no second one is made, and the first is accepted when it ends with
    // play on.
    if (!self->m_play || tmpl.n <= 1 || tmpl.fps <= 0 || self->m_frames || self->m_holding || self->m_holdPending)
        co_return;
    self->m_holdPending = true;
    auto framing = assets->frames(pack, tmpl);
    MmAssets::FrameSet frames;
    try {
        frames = co_await std::move(framing);
    } catch (...) {
        // The hold is given back on failure too, and even when the view is gone, which is why this
        // uses the local copies.
        assets->release(pack, tmpl);
        if (!stale())
            self->m_holdPending = false;
        throw;
    }
    if (stale() || !self->m_play) {
        assets->release(pack, tmpl);
        if (!stale())
            self->m_holdPending = false;
        co_return;
    }
    self->m_holdPending = false;
    self->m_holding = true;
    self->m_frames = frames;
    self->_startTimer();
    self->update();
}

void MmComposite::_startTimer()
{
    const qint64 micros = m_template.frameDuration();
    // Rounds microseconds to the nearest millisecond, at least 1: 33333 becomes 33 and 66667
    // becomes 67.
    const auto delay = std::chrono::milliseconds(std::max<qint64>(1, (micros + 500) / 1000));
    m_timer = Clock::instance().schedule(delay, [this] { _tick(); });
}

void MmComposite::_tick()
{
    if (_animating() && isVisible()) {
        m_index = (m_index + 1) % int(m_frames->images.size());
        update();
    }
    // Scheduled again even when hidden, so the animation goes on from the same frame once the view
    // is visible.
    _startTimer();
}

void MmComposite::_stop()
{
    // The first picture is kept, so the next paint falls back to it at once.
    m_timer.reset();
    m_index = 0;
    m_frames.reset();
    _giveBack();
    update();
}

void MmComposite::_giveBack()
{
    if (m_holding && m_assets)
        m_assets->release(m_pack, m_template);
    m_holding = false;
}

void MmComposite::paint(QPainter* painter)
{
    const bool animating = _animating();
    const QImage& image = animating ? m_frames->images[size_t(m_index % int(m_frames->images.size()))] : m_first;
    if (image.isNull() || m_template.track.empty())
        return;
    // Pictures and track entries wrap separately, as their counts may differ: index 5 with 6
    // pictures and 4 entries draws picture 5 with entry 1.
    const int frame = animating ? m_index % int(m_template.track.size()) : 0;
    const QRectF square(0, 0, width(), height());
    painter->save();
    if (m_radius > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(square, m_radius, m_radius);
        painter->setClipPath(rounded);
    }
    paintVuvaruZovu(*painter, square, image, m_template, m_template.track[size_t(frame)], m_identity.get(), frame);
    painter->restore();
}

} // namespace velkani
