/*
 * Plays one author's items in order and asks the page to close after the last. rebuild() copies
 * the list from the state and keeps the index on the item remembered in m_shownId, while onShown()
 * starts the current item from zero. From there the frame ticker, or the media view's mediaDone(),
 * leads to next(), which moves on or closes. Flows that open a sheet hold a Cover across their
 * wait, which stops the timer and blocks closing, and must end it before they go on.
 */
#include "app/screens/flashes/story_viewer.h"

#include "app/kit/emoji/emoji_picker.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/flashes/flash_texts.h"
#include "app/screens/flashes/story_composer.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/flash_family.h"
#include "app/util/clock.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The viewer's age of an item: minutes, then hours.
QString viewerAgo(qint64 ts)
{
    // Whole minutes, rounded down: 59,999 ms gives 0 and reads "Just now", as does a time in the
    // future, and 90 minutes reads "1h ago". Hours are not turned into days, so 1,500 minutes
    // reads "25h ago".
    const qint64 minutes = (Clock::instance().nowMs() - ts) / 60'000;
    if (minutes < 1)
        return tx(u"Just now"_s);
    if (minutes < 60)
        return tx(u"%1m ago"_s).arg(minutes);
    return tx(u"%1h ago"_s).arg(minutes / 60);
}

bool isMediaKind(const QString& kind)
{
    return kind == u"video"_s || kind == u"audio"_s;
}

} // namespace

StoryViewerController::StoryViewerController(QObject* parent) : QObject(parent)
{
    // The page's frame ticker: the bar and the label move while it runs.
    m_frame.setInterval(16);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &StoryViewerController::onFrame);
    // The title is stored already translated, so a language change has to build it again; the
    // signal also makes QML reread the age and the "Seen by" text.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &StoryViewerController::rebuild);
}

StoryViewerController::~StoryViewerController() = default;

// The list must be built before onShown(), which reads the current item from it.
void StoryViewerController::componentComplete()
{
    m_completed = true;
    rebuild();
    onShown();
}

// Before completion the author is just stored. Clearing m_shownId keeps rebuild() from taking the
// new author's first item for a replacement and starting it itself, ahead of the onShown() here.
void StoryViewerController::setAuthor(const QString& author)
{
    if (author == m_author)
        return;
    m_author = author;
    if (m_completed) {
        m_index = 0;
        m_shownId.clear();
        rebuild();
        onShown();
    }
}

void StoryViewerController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

// May give null, so callers test the result before use.
AppState* StoryViewerController::state()
{
    return AppScope::maybeOf(this, &StoryViewerController::rebuild);
}

void StoryViewerController::rebuild()
{
    AppState* s = state();
    m_items = s ? s->flashes().storiesOf(m_author) : std::vector<StoryItem>();
    m_title = !s || mine() ? tx(u"My Flashes"_s) : storyNameFor(*s, m_author);
    // The shown item stays in view when one before it comes down.
    const auto shown = std::ranges::find(m_items, m_shownId, &StoryItem::id);
    // With c shown in a, b, c, d, losing a moves the index from 2 to 1. Losing c keeps 2, which is
    // now d. Losing d while it is shown at 3 falls back to 2, and an empty list gives 0, for which
    // current() is null.
    if (shown != m_items.end())
        m_index = static_cast<int>(shown - m_items.begin());
    else if (m_index >= count())
        m_index = std::max(0, count() - 1);
    Q_EMIT changed();
    Q_EMIT progressChanged();
    // Until the QML properties are complete, the list may be refreshed but nothing starts or
    // closes.
    if (!m_completed)
        return;
    if (m_items.empty()) {
        // After the frame, so the page has shown once before it goes,
        // unless items came meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (m_items.empty())
                closeOnce();
        });
        return;
    }
    // The shown item dropped out under the page: the one now in its place starts.
    if (m_routesOpen == 0 && !m_shownId.isEmpty() && current()->id != m_shownId)
        onShown();
}

// The pointer goes into m_items and dies with the next rebuild(), so it must not be kept across a
// co_await.
const StoryItem* StoryViewerController::current() const
{
    return m_index >= 0 && m_index < count() ? &m_items[static_cast<size_t>(m_index)] : nullptr;
}

QString StoryViewerController::ago() const
{
    return current() ? viewerAgo(current()->ts) : QString();
}

QString StoryViewerController::kind() const
{
    if (!current())
        return {};
    const QString& k = current()->kind;
    // A kind that is neither picture, video nor audio is shown as text.
    return k == u"image"_s || isMediaKind(k) ? k : u"text"_s;
}

QString StoryViewerController::seenLine() const
{
    const StoryItem* item = current();
    if (!item)
        return {};
    // Two viewers give "Seen by 2 · A, B"; reactions follow on a second line, value before key,
    // two spaces apart.
    QString line = item->viewers.isEmpty()
        ? tx(u"No views yet"_s)
        : tx(u"Seen by %1 · %2"_s).arg(item->viewers.size()).arg(item->viewers.join(u", "_s));
    if (!item->reactions.isEmpty()) {
        QStringList entries;
        for (auto it = item->reactions.cbegin(); it != item->reactions.cend(); ++it)
            entries.append(it.value() + u' ' + it.key());
        line += u'\n' + entries.join(u"  "_s);
    }
    return line;
}

bool StoryViewerController::mediaTimed() const
{
    return current() && isMediaKind(current()->kind);
}

// Adds the running stretch to the time banked by progStop(): held at 2,000 ms and resumed for 500
// gives 2,500 / 5,000 = 0.5. The clamp also covers a clock that was set back.
double StoryViewerController::progress() const
{
    qint64 elapsed = m_progElapsedMs;
    if (m_progRunning)
        elapsed += Clock::instance().nowMs() - m_progStartMs;
    return std::clamp(static_cast<double>(elapsed) / kItemMs, 0.0, 1.0);
}

QVariantList StoryViewerController::fractions() const
{
    QVariantList out;
    for (int i = 0; i < count(); ++i) {
        double fraction = i < m_index ? 1.0 : 0.0;
        // With the second of three items half done the list is 1, 0.5, 0. A media item stays at 0
        // until its length is known, which also avoids dividing by zero.
        if (i == m_index)
            fraction = !mediaTimed() ? progress()
                : m_mediaTotal <= 0  ? 0.0
                                     : std::clamp(static_cast<double>(m_mediaPos) / m_mediaTotal, 0.0, 1.0);
        out.append(fraction);
    }
    return out;
}

QString StoryViewerController::secondsLabel() const
{
    if (!current())
        return {};
    qint64 seconds = 0;
    if (mediaTimed()) {
        if (m_mediaTotal <= 0)
            return {};
        const qint64 left = std::max<qint64>(0, m_mediaTotal - m_mediaPos);
        // Rounds up, so 4,001 ms left shows "5s" and "0s" appears only when nothing is left.
        seconds = (left + 999) / 1000;
    } else {
        const auto left = static_cast<qint64>(std::llround((1.0 - progress()) * kItemMs));
        seconds = std::clamp<qint64>((left + 999) / 1000, 0, kItemMs / 1000);
    }
    return QString::number(seconds) + u's';
}

QStringList StoryViewerController::quickReactions()
{
    // The heart carries U+FE0F, which asks for its emoji form instead of the plain text glyph.
    return { u"\u2764\uFE0F"_s, u"😂"_s, u"😮"_s, u"😢"_s, u"👍"_s, u"🔥"_s, u"🙏"_s, u"👏"_s };
}

void StoryViewerController::onShown()
{
    // Stopping comes before zeroing, because progStop() adds the running stretch to the elapsed
    // time.
    progStop();
    m_progElapsedMs = 0;
    m_mediaPos = 0;
    m_mediaTotal = 0;
    const StoryItem* item = current();
    m_shownId = item ? item->id : QString();
    Q_EMIT progressChanged();
    if (!item)
        return;
    if (!item->mine)
        if (AppState* s = state())
            s->flashes().markStoryViewed(*item);
    // A media item gets no timer here; its bar waits for mediaTick().
    if (!mediaTimed())
        progForward();
}

void StoryViewerController::progForward()
{
    // A second start would overwrite m_progStartMs and lose the stretch already running.
    if (m_progRunning)
        return;
    m_progRunning = true;
    m_progStartMs = Clock::instance().nowMs();
    m_frame.start();
}

void StoryViewerController::progStop()
{
    if (!m_progRunning)
        return;
    m_progElapsedMs += Clock::instance().nowMs() - m_progStartMs;
    m_progRunning = false;
    m_frame.stop();
}

void StoryViewerController::onFrame()
{
    Q_EMIT progressChanged();
    // The ticker is stopped before next(), because closeOnce() can decline, for instance without a
    // page, and the ticks would then go on calling it.
    if (progress() >= 1.0) {
        progStop();
        next();
    }
}

// Does not check the index; next() and prev() do. The reaction shown belonged to the item being
// left, so it is cleared.
void StoryViewerController::moveTo(int index)
{
    m_index = index;
    m_reacted.clear();
    Q_EMIT changed();
    onShown();
}

void StoryViewerController::next()
{
    if (m_index + 1 < count())
        moveTo(m_index + 1);
    else
        closeOnce();
}

// On the first item nothing happens, not even a restart.
void StoryViewerController::prev()
{
    if (m_index > 0)
        moveTo(m_index - 1);
}

void StoryViewerController::tapAt(qreal x, qreal width)
{
    // On a page 300 wide, 99 goes back and 100 goes on, so the middle third also moves forward.
    if (x < width / 3)
        prev();
    else
        next();
}

void StoryViewerController::hold()
{
    if (!mediaTimed()) {
        progStop();
        Q_EMIT progressChanged();
    }
}

void StoryViewerController::release()
{
    // Continues from the banked time, unlike onShown(), which starts at zero.
    if (current() && !mediaTimed())
        progForward();
}

void StoryViewerController::closeOnce()
{
    // A declined call leaves m_closed unset, so a later one can still close the page. Once set, it
    // is not reset.
    if (m_closed || m_routesOpen > 0 || !m_page)
        return;
    m_closed = true;
    progStop();
    Q_EMIT closeRequested();
}

void StoryViewerController::mediaTick(qint64 positionMs, qint64 totalMs)
{
    // Either value can come alone, and a negative one keeps what was known before.
    if (totalMs >= 0)
        m_mediaTotal = totalMs;
    if (positionMs >= 0)
        m_mediaPos = positionMs;
    Q_EMIT progressChanged();
}

void StoryViewerController::mediaDone()
{
    next();
}

void StoryViewerController::react(const QString& emoji)
{
    AppState* s = state();
    if (!s || !current())
        return;
    s->flashes().reactToStory(*current(), emoji);
    m_reacted = emoji;
    Q_EMIT changed();
}

// Routes are counted, so overlapping ones each have to end before the page may close.
StoryViewerController::Cover::Cover(StoryViewerController* v) : viewer(v)
{
    ++v->m_routesOpen;
    v->progStop();
    Q_EMIT v->progressChanged();
}

// Clearing the pointer makes the destructor's second call do nothing, so the count drops once per
// Cover. The QPointer covers a viewer destroyed while its route was open.
void StoryViewerController::Cover::end()
{
    if (viewer)
        --viewer->m_routesOpen;
    viewer = nullptr;
}

void StoryViewerController::reactWithAny()
{
    pickFlow();
}

// The item starts over whether or not an emoji was picked.
QCoro::Task<> StoryViewerController::pickFlow()
{
    QPointer<StoryViewerController> self = this;
    Cover cover(this);
    auto picking = showFullEmojiPicker(m_page);
    const std::optional<QString> emoji = co_await std::move(picking);
    if (!self)
        co_return;
    cover.end();
    if (emoji)
        react(*emoji);
    onShown();
}

void StoryViewerController::reply()
{
    replyFlow();
}

QCoro::Task<> StoryViewerController::replyFlow()
{
    QPointer<StoryViewerController> self = this;
    Cover cover(this);
    auto asking = velkaniPrompt(m_page,
        PromptArgs { .title = u"Reply to Flash"_s,
            .icon = u"forum"_s,
            .confirmLabel = u"Send"_s,
            .hint = u"Your reply…"_s,
            .maxLines = 3 });
    const std::optional<QString> text = co_await std::move(asking);
    if (!self)
        co_return;
    cover.end();
    AppState* s = state();
    // A dismissed prompt and an empty text both send nothing; the item starts over all the same.
    if (text && !text->isEmpty() && s && current()) {
        s->flashes().replyToStory(*current(), *text);
        showVelkaniSnack(m_page, { .text = u"Reply sent"_s, .kind = u"success"_s });
    }
    onShown();
}

void StoryViewerController::takeDown()
{
    // The flow dereferences current() straight away. It runs up to its first wait within this
    // call, so the check still holds there.
    if (mine() && current())
        takeDownFlow();
}

QCoro::Task<> StoryViewerController::takeDownFlow()
{
    QPointer<StoryViewerController> self = this;
    Cover cover(this);
    // A copy, because rebuild() may replace m_items while the question is open.
    const StoryItem item = *current();
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Take this Flash down?"_s,
            .body
            = u"It comes down for everyone as soon as their apps hear of it. Your Flashbacks keep it, with its stats."_s,
            .confirmLabel = u"Take it down"_s,
            .icon = u"visibility_off"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    cover.end();
    // After a refusal the timer goes on from where it stood. A media item needs nothing, as its
    // player was not paused here.
    if (!confirmed) {
        if (!mediaTimed())
            progForward();
        co_return;
    }
    AppState* s = state();
    if (!s)
        co_return;
    auto removing = s->flashes().removeMyStory(item);
    co_await std::move(removing);
    if (!self)
        co_return;
    rebuild();
    if (count() > 0) {
        m_index = std::clamp(m_index, 0, count() - 1);
        Q_EMIT changed();
        onShown();
    } else {
        // rebuild() has queued a close for the empty list too; m_closed keeps it to one request.
        closeOnce();
    }
}

void StoryViewerController::addFlash()
{
    composerFlow();
}

// The composer's outcome is not looked at: the current item starts over either way.
QCoro::Task<> StoryViewerController::composerFlow()
{
    QPointer<StoryViewerController> self = this;
    Cover cover(this);
    auto composing = showStoryComposer(m_page);
    co_await std::move(composing);
    if (!self)
        co_return;
    cover.end();
    onShown();
}

void StoryViewerController::openFlashbacks()
{
    // No Cover is held, since nothing here waits for the pushed page to close; restartItem() is
    // the way back in.
    progStop();
    // The page restarts its item when it is on top again.
    HomeRoutes::instance()->pushPage(m_page, u"StoryHistoryScreen"_s);
}

} // namespace velkani
