/*
 * Keeps an animated face in step with an account's current mood. follow() compares that mood with
 * the one held and clears the drawing, starts a load or leaves things as they are. The loading
 * coroutine stores face and template together, and only while its generation is still the current
 * one; a timer that tick() renews then advances the frame. paint() needs both parts and draws
 * nothing until they are there.
 */
#include "app/kit/avatars/mood_avatar.h"

#include "app/diag/event_log.h"
#include "app/expressive/mood_paint.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/stored_collections.h"
#include "app/state/media/media_family.h"
#include "app/util/clock.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<MmMood> moodAvatarFor(const AppState* state, const QString& account)
{
    if (!state || account.isEmpty())
        return std::nullopt;
    return state->media().packs().mmMoodFor(account);
}

MoodAvatar::MoodAvatar(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    follow();
}

MoodAvatar::~MoodAvatar()
{
    m_timer.reset();
}

void MoodAvatar::setAccountId(const QString& id)
{
    if (id == m_accountId)
        return;
    m_accountId = id;
    Q_EMIT accountIdChanged();
    follow();
}

void MoodAvatar::follow()
{
    const AppState* state = AppScope::maybeOf(this, &MoodAvatar::follow);
    std::optional<MmMood> mood = moodAvatarFor(state, m_accountId);
    const bool wasShown = shown();
    // Worked out before m_mood is overwritten below, as it compares the old mood with the new one.
    // The account is checked too, because two people can have the same pack and template but
    // different faces.
    const bool reload = mood
        && (!m_mood || mood->ref.pack != m_mood->ref.pack || mood->ref.tmpl != m_mood->ref.tmpl
            || m_loadedFor != m_accountId);
    m_mood = std::move(mood);
    if (!m_mood) {
        const bool wasDrawing = drawing();
        // Makes a load that is still waiting stale, so it cannot bring a face back after the mood
        // has ended.
        ++m_generation;
        m_timer.reset();
        m_face.reset();
        m_template.reset();
        m_frame = 0;
        if (wasDrawing)
            Q_EMIT drawingChanged();
    } else if (reload) {
        _load();
    }
    if (wasShown != shown())
        Q_EMIT shownChanged();
}

void MoodAvatar::_load()
{
    const bool wasDrawing = drawing();
    ++m_generation;
    m_timer.reset();
    // Dropping the template is enough to make drawing() false; the old face stays unused until a
    // load replaces it.
    m_template.reset();
    m_frame = 0;
    if (wasDrawing)
        Q_EMIT drawingChanged();
    update();
    ++m_loads;
    // Set when the load begins rather than when it succeeds, so follow() does not repeat a load
    // that gave no face for the same mood.
    m_loadedFor = m_accountId;
    auto running = loading(QPointer<MoodAvatar>(this), m_generation, m_mood->ref, m_accountId);
    // A started coroutine runs on when its task is dropped.
    Q_UNUSED(running);
}

QCoro::Task<> MoodAvatar::loading(QPointer<MoodAvatar> self, quint64 generation, MmRef ref, QString account)
{
    // Tests the pointer first, since the item may be destroyed during the await and its generation
    // can then no longer be read.
    const auto stale = [&] { return !self || self->m_generation != generation; };
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    PackFamily& packs = state->media().packs();
    const MmPack* pack = packs.mmPack(ref.pack);
    const MmTemplate* found = pack ? pack->tmpl(ref.tmpl) : nullptr;
    if (!found || !found->expr)
        co_return;
    // Copied so that the template does not depend on the pack staying in place during the await.
    const MmTemplate tmpl = *found;
    std::optional<QString> path;
    if (account != u"self") {
        const auto& cards = state->collections().peerFaceCards;
        const auto card = cards.find(account);
        if (card == cards.end())
            co_return;
        path = card->second;
    }
    try {
        // The user's own card is read from the settings with its face.
        auto reading = path ? packs.mmIdentityAt(*path) : packs.mmFaceFor(ref, true);
        std::optional<MmIdentity> face = co_await std::move(reading);
        if (stale() || !face || !face->living())
            co_return;
        self->m_face = std::move(face);
        self->m_template = tmpl;
        self->m_timer.reset();
        // A single-frame template or one without a frame rate stands still and gets no timer.
        if (tmpl.n > 1 && tmpl.fps > 0)
            self->startTimer();
        Q_EMIT self->drawingChanged();
        self->update();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"mood_avatar_load", error);
    }
}

void MoodAvatar::startTimer()
{
    const qint64 micros = m_template->frameDuration();
    // Rounds microseconds to the nearest millisecond, so 83,333 becomes 83 and 83,500 becomes 84;
    // anything that would round to 0 becomes 1 ms.
    const auto delay = std::chrono::milliseconds(std::max<qint64>(1, (micros + 500) / 1000));
    m_timer = Clock::instance().schedule(delay, [this] { tick(); });
}

// Wraps after the last frame: with 3 frames, 2 is followed by 0. While the item is hidden the
// frame stands still but the timer is still renewed, so the animation picks up where it stopped.
void MoodAvatar::tick()
{
    const int frames = m_template && m_template->expr ? int(m_template->expr->size()) : 0;
    if (isVisible() && frames > 0) {
        m_frame = (m_frame + 1) % frames;
        update();
    }
    startTimer();
}

void MoodAvatar::paint(QPainter* painter)
{
    if (!m_face || !m_template)
        return;
    paintMoodFace(*painter, QRectF(0, 0, width(), height()), *m_face, *m_template, m_frame);
}

} // namespace velkani
