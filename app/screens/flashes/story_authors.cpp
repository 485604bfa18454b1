/*
 * Turns the state's live Flashes into the maps that QML lists show. Each rebuild empties the
 * lists, asks the state for its authors, makes an entry for each through row, and announces the
 * result with one changed signal. The constructor runs the first rebuild and ties later ones to
 * language changes, because the entries hold translated text. The open methods only push pages
 * through HomeRoutes, starting from the item they are given.
 */
#include "app/screens/flashes/story_authors.h"

#include "app/l10n/lang.h"
#include "app/screens/flashes/flash_texts.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/social/flash_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString selfInitials(const AppState& state)
{
    const QString handle = state.settings().account.handle.value_or(QString()).trimmed();
    return handle.isEmpty() ? u"?"_s : handle.left(1).toUpper();
}

} // namespace

StoryAuthorsController::StoryAuthorsController(QObject* parent) : QObject(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &StoryAuthorsController::rebuild);
    rebuild();
}

QString StoryAuthorsController::listAgo(qint64 ts, qint64 nowMs)
{
    // Whole minutes, rounded down: 59,999 ms is still "Just now", and so is a time slightly in the
    // future. 90 minutes gives 1 h, and everything from 24 h on reads "Yesterday", however old.
    const qint64 minutes = (nowMs - ts) / 60'000;
    if (minutes < 1)
        return tx(u"Just now"_s);
    if (minutes < 60)
        return tx(u"%1 min ago"_s).arg(minutes);
    const qint64 hours = minutes / 60;
    return hours >= 24 ? tx(u"Yesterday"_s) : tx(u"%1 h ago"_s).arg(hours);
}

QVariantMap StoryAuthorsController::row(AppState& state, const QString& author, bool own) const
{
    const std::vector<StoryItem> items = state.flashes().storiesOf(author);
    // The newest Flash sets the age in the subtitle, whatever order the items come in.
    qint64 latest = 0;
    for (const StoryItem& item : items)
        latest = std::max(latest, item.ts);
    const qsizetype n = static_cast<qsizetype>(items.size());
    const QString subtitle
        = listAgo(latest, Clock::instance().nowMs()) + u" · "_s + plural(n, u"1 update"_s, u"%1 updates"_s.arg(n));
    // The own row carries an empty author and the account id "self", and never counts as unviewed.
    if (own)
        return { { u"author"_s, QString() }, { u"label"_s, tx(u"My Flashes"_s) },
            { u"initials"_s, selfInitials(state) },
            { u"avatar"_s, state.settings().profile.selfAvatar.value_or(QString()) }, { u"accountId"_s, u"self"_s },
            { u"unviewed"_s, false }, { u"subtitle"_s, subtitle } };
    return { { u"author"_s, author }, { u"label"_s, storyNameFor(state, author) },
        { u"initials"_s, storyInitialsFor(state, author) },
        { u"avatar"_s, state.chats().peerAvatarPathFor(author).value_or(QString()) }, { u"accountId"_s, author },
        { u"unviewed"_s, state.flashes().hasUnviewedFrom(author) }, { u"subtitle"_s, subtitle } };
}

void StoryAuthorsController::rebuild()
{
    // Cleared before the state is looked up, so without a state the lists end up empty instead of
    // stale, and changed still goes out.
    m_authors.clear();
    m_recent.clear();
    m_viewed.clear();
    m_mine.clear();
    if (AppState* state = AppScope::maybeOf(this, &StoryAuthorsController::rebuild)) {
        for (const QString& author : state->flashes().storyAuthors()) {
            const QVariantMap entry = row(*state, author, false);
            // Each entry lands in the full list and in exactly one of the two parts, which both
            // keep the author order.
            m_authors.append(entry);
            (entry.value(u"unviewed"_s).toBool() ? m_recent : m_viewed).append(entry);
        }
        if (!state->flashes().myStories().empty())
            m_mine = row(*state, QString(), true);
    }
    Q_EMIT changed();
}

void StoryAuthorsController::openViewer(QQuickItem* from, const QString& author)
{
    HomeRoutes::instance()->pushPage(from, u"StoryViewer"_s, { { u"author"_s, author } });
}

void StoryAuthorsController::openAll(QQuickItem* from)
{
    HomeRoutes::instance()->pushPage(from, u"StatusListScreen"_s);
}

void StoryAuthorsController::openFlashbacks(QQuickItem* from)
{
    HomeRoutes::instance()->pushPage(from, u"StoryHistoryScreen"_s);
}

} // namespace velkani
