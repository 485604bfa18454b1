/*
 * Lists the user's own past Flashes with a search, kind filters and counts, and lets one be taken
 * down or deleted. rebuild copies the history from the state and derives rows and chips from that
 * copy; the query, the filter, a language change and a finished removal all lead back to it. QML
 * names a Flash by its id, which find looks up in the copy. Menus and stats go out as signals,
 * while the two flows ask first, then await the state and rebuild.
 */
#include "app/screens/flashes/story_history.h"

#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/screens/flashes/flash_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/social/flash_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

struct BucketFacts {
    const char16_t* label;
    const char16_t* icon;
};

// Indexed by Bucket value, so the order here must match that enum; the chips come out in this
// order as well.
constexpr BucketFacts kBuckets[] = {
    { u"All", u"star" },
    { u"Text", u"forum" },
    { u"Photo", u"palette" },
    { u"Video", u"videocam" },
    { u"Audio", u"phone" },
};

bool isLive(const StoryItem& item)
{
    // At the exact millisecond of expiry a Flash is no longer live.
    return Clock::instance().nowMs() < item.expires;
}

const QString kTakeDownTitle = u"Take this Flash down?"_s;

} // namespace

// Only connects; the first rebuild waits for componentComplete, when QML has set the initial
// properties.
StoryHistoryController::StoryHistoryController(QObject* parent) : QObject(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &StoryHistoryController::rebuild);
}

void StoryHistoryController::componentComplete()
{
    rebuild();
}

void StoryHistoryController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

void StoryHistoryController::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void StoryHistoryController::setBucket(int bucket)
{
    // Out-of-range values are dropped because m_bucket later indexes kBuckets without a check.
    if (bucket == m_bucket || bucket < all || bucket > audio)
        return;
    m_bucket = bucket;
    rebuild();
}

// Any kind that isn't named here counts as text.
StoryHistoryController::Bucket StoryHistoryController::bucketOf(const QString& kind)
{
    if (kind == u"image"_s)
        return photo;
    if (kind == u"video"_s)
        return video;
    if (kind == u"audio"_s)
        return audio;
    return text;
}

QString StoryHistoryController::previewOf(const StoryItem& item)
{
    switch (bucketOf(item.kind)) {
    case photo:
        return tx(u"Photo Flash"_s);
    case video:
        return tx(u"Video Flash"_s);
    case audio:
        return tx(u"Audio Flash"_s);
    default: {
        const QString body = item.body.value_or(QString()).trimmed();
        return body.isEmpty() ? tx(u"Flash"_s) : body;
    }
    }
}

QString StoryHistoryController::countsOf(const StoryItem& item)
{
    // One viewer, three repliers and two reactions read "1 view · 3 replies · 2 reactions" in
    // English.
    const qint64 views = item.viewers.size();
    const qint64 replies = item.repliers.size();
    const qint64 reactions = item.reactions.size();
    return QStringList { plural(views, u"1 view"_s, u"%1 views"_s.arg(views)),
        plural(replies, u"1 reply"_s, u"%1 replies"_s.arg(replies)),
        plural(reactions, u"1 reaction"_s, u"%1 reactions"_s.arg(reactions)) }
        .join(u" · "_s);
}

QString StoryHistoryController::nothingShown() const
{
    // Trimmed as in rebuild, so a query of spaces counts as no search and gets the filter's
    // message.
    return m_query.trimmed().isEmpty() ? tx(u"Nothing in this filter yet."_s) : tx(u"No Flashes match."_s);
}

QString StoryHistoryController::bucketLabel() const
{
    return QString::fromUtf16(kBuckets[m_bucket].label);
}

void StoryHistoryController::rebuild()
{
    AppState* state = AppScope::instance().state();
    // Replaces the whole copy, so pointers that find returned earlier are no longer valid after
    // this.
    m_history = state ? state->flashes().myStoryHistory() : std::vector<StoryItem>();
    const QString query = m_query.trimmed().toLower();
    int counts[std::size(kBuckets)] = {};
    m_rows.clear();
    const QDateTime now = Clock::instance().nowLocal();
    for (const StoryItem& item : m_history) {
        // Searches the body alone, not the preview: a photo without a body is not found by typing
        // "photo".
        if (!query.isEmpty() && !item.body.value_or(QString()).toLower().contains(query))
            continue;
        const Bucket bucket = bucketOf(item.kind);
        // Counted after the search but before the filter, so each chip tells what its own filter
        // would show. With three texts and two photos matching and the photo filter on, the chips
        // read 5, 3, 2, 0, 0 while two rows are listed.
        ++counts[all];
        ++counts[bucket];
        if (m_bucket != all && m_bucket != bucket)
            continue;
        m_rows.append(QVariantMap { { u"id"_s, item.id }, { u"preview"_s, previewOf(item) },
            { u"icon"_s, QString::fromUtf16(kBuckets[bucket].icon) }, { u"audio"_s, bucket == audio },
            { u"live"_s, isLive(item) }, { u"counts"_s, countsOf(item) },
            { u"viewers"_s, static_cast<int>(item.viewers.size()) },
            { u"when"_s, storyWhen(QDateTime::fromMSecsSinceEpoch(item.ts).toLocalTime(), now) } });
    }
    m_chips.clear();
    for (size_t i = 0; i < std::size(kBuckets); ++i)
        m_chips.append(QVariantMap { { u"label"_s, QString::fromUtf16(kBuckets[i].label) },
            { u"icon"_s, QString::fromUtf16(kBuckets[i].icon) }, { u"count"_s, counts[i] } });
    Q_EMIT changed();
}

// The result points into m_history and holds only until the next rebuild; null for an unknown id.
const StoryItem* StoryHistoryController::find(const QString& id) const
{
    const auto it = std::ranges::find(m_history, id, &StoryItem::id);
    return it == m_history.end() ? nullptr : &*it;
}

QVariantList StoryHistoryController::menuOf(const QString& id) const
{
    const StoryItem* item = find(id);
    if (!item)
        return {};
    QVariantList entries;
    // Taking down makes sense only while the Flash is live; deleting is offered for an expired one
    // too.
    if (isLive(*item))
        entries.append(QVariantMap { { u"value"_s, u"remove"_s }, { u"title"_s, u"Remove from Flashes"_s },
            { u"subtitle"_s, u"Comes down for everyone now; stays in your Flashbacks."_s },
            { u"icon"_s, u"visibility_off"_s }, { u"danger"_s, false } });
    entries.append(QVariantMap { { u"value"_s, u"delete"_s }, { u"title"_s, u"Delete from Flashbacks"_s },
        { u"subtitle"_s, u"Removed from this device permanently, stats included."_s }, { u"icon"_s, u"delete"_s },
        { u"danger"_s, true } });
    return entries;
}

void StoryHistoryController::openMenu(const QString& id)
{
    if (const StoryItem* item = find(id))
        Q_EMIT menuRequested(id, previewOf(*item), menuOf(id));
}

void StoryHistoryController::openStats(const QString& id)
{
    const StoryItem* item = find(id);
    if (!item)
        return;
    QVariantList reactions;
    // The map's key becomes the label and its value the emoji.
    for (auto it = item->reactions.cbegin(); it != item->reactions.cend(); ++it)
        reactions.append(QVariantMap { { u"label"_s, it.key() }, { u"emoji"_s, it.value() } });
    Q_EMIT statsRequested(item->viewers, item->repliers, reactions);
}

void StoryHistoryController::chooseRemove(const QString& id, QQuickItem* menu)
{
    if (const StoryItem* item = find(id))
        removeFlow(*item, menu);
}

void StoryHistoryController::chooseDelete(const QString& id)
{
    if (const StoryItem* item = find(id))
        deleteFlow(*item);
}

// Takes the item by value, because a rebuild during the question would leave a pointer into
// m_history dangling. The controller and the menu can also go while the question is open, hence
// the guarded pointers.
QCoro::Task<> StoryHistoryController::removeFlow(StoryItem item, QPointer<QQuickItem> menu)
{
    QPointer<StoryHistoryController> self = this;
    auto asking = velkaniConfirm(menu,
        ConfirmArgs { .title = kTakeDownTitle,
            .body
            = u"It comes down for everyone as soon as their apps hear of it. Your Flashbacks keep it, with its stats."_s,
            .confirmLabel = u"Take it down"_s,
            .icon = u"visibility_off"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    // Not confirmed: the menu stays open.
    if (!confirmed || !menu || !self)
        co_return;
    // Closes the menu with an empty result before the removal starts, so it doesn't stay up while
    // that runs.
    if (QObject* route = KitScopes::routeOf(menu))
        QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
    // Fetched after the answer, as the state may have changed or gone while the question was open.
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto removing = state->flashes().removeMyStory(std::move(item));
    co_await std::move(removing);
    // The controller may be gone once the removal ends. If not, the fresh copy brings the row's
    // live mark and menu up to date.
    if (self)
        rebuild();
}

// Like removeFlow, but it asks over the page and has no menu to close. The item is again a copy
// that survives a rebuild.
QCoro::Task<> StoryHistoryController::deleteFlow(StoryItem item)
{
    QPointer<StoryHistoryController> self = this;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Delete this Flash?"_s,
            .body = u"It is removed from your Flashbacks for good — and taken down for everyone if it is still live."_s,
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    AppState* state = AppScope::instance().state();
    // Checked only after the answer, so a state or controller lost during the question ends the
    // flow with nothing deleted.
    if (!confirmed || !self || !state)
        co_return;
    auto deleting = state->flashes().deleteMyStory(std::move(item));
    co_await std::move(deleting);
    if (self)
        rebuild();
}

} // namespace velkani
