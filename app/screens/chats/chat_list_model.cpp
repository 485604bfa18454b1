/*
 * Turns the application state, the search text and the filters into one flat list of rows. Inputs
 * are stored first, then rebuild computes a whole new page and applyPage works out which rows
 * differ, so views get small row changes instead of a reset. Message matches take a second path:
 * the search object runs on its own and triggers rebuild when its hits change. Row data and
 * heading values are all read from the one stored page.
 */
#include "chat_list_model.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

namespace velkani {
namespace {

// Looks the state up when the search runs, not when the model is built. Without one the answer is
// empty, as if nothing had matched.
QCoro::Task<ChatMessageSearch::Answer> searchInState(QString text)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return {};
    co_return co_await state->messages().searchAllChats(std::move(text));
}

} // namespace

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent), m_search(std::make_unique<ChatMessageSearch>(searchInState)),
      m_presence(std::make_unique<PresenceRefresh>(std::chrono::milliseconds(kPresenceRefreshMs), [] {
          // Looked up on each run of the refresh, so a state that comes or goes later is handled;
          // without one the run does nothing.
          if (AppState* state = AppScope::instance().state())
              state->refreshAllPresence();
      }))
{
    connect(m_search.get(), &ChatMessageSearch::hitsChanged, this, &ChatListModel::rebuild);
    rebuild();
}

ChatListModel::~ChatListModel() = default;

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(m_page.items.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_page.items.size())
        return {};
    const ChatListItem& item = m_page.items[size_t(index.row())];
    switch (role) {
    case KindRole:
        return item.kind;
    case ContactIdRole:
        return item.contactId;
    case AccentRole:
        return item.accent;
    case ArchivedRole:
        return item.archived;
    case BlockedRole:
        return item.blocked;
    case ShowCircleRole:
        return item.showCircle;
    case HitTextRole:
        return item.hitText;
    case HitCountRole:
        return item.hitCount;
    case IdsRole:
        return item.ids;
    case SearchingEmptyRole:
        return item.searchingEmpty;
    case SectionCountRole:
        return item.sectionCount;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    return {
        { KindRole, "kind" },
        { ContactIdRole, "contactId" },
        { AccentRole, "accent" },
        { ArchivedRole, "archived" },
        { BlockedRole, "blocked" },
        { ShowCircleRole, "showCircle" },
        { HitTextRole, "hitText" },
        { HitCountRole, "hitCount" },
        { IdsRole, "ids" },
        { SearchingEmptyRole, "searchingEmpty" },
        { SectionCountRole, "sectionCount" },
    };
}

void ChatListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    // The name match is applied straight away with the hits held so far; the message search then
    // gets the text and brings its own rebuild once new hits arrive.
    rebuild();
    m_search->textChanged(text);
}

QString ChatListModel::allCirclesSentinel()
{
    return allCirclesFilter();
}

bool ChatListModel::filterActive() const
{
    return m_quickFilter != 0 || !m_circleFilter.isEmpty() || m_focusMode;
}

QVariantList ChatListModel::quickCounts() const
{
    QVariantList counts;
    for (int n : m_page.quickCounts)
        counts.append(n);
    return counts;
}

QStringList ChatListModel::quickLabels() const
{
    return QStringList(quickFilterLabels().begin(), quickFilterLabels().end());
}

QStringList ChatListModel::quickIcons() const
{
    return QStringList(quickFilterIcons().begin(), quickFilterIcons().end());
}

QVariantList ChatListModel::circleCapsules() const
{
    QVariantList capsules;
    for (const CircleCapsule& c : m_page.capsules)
        capsules.append(QVariantMap {
            { QStringLiteral("id"), c.id }, { QStringLiteral("name"), c.name }, { QStringLiteral("count"), c.count } });
    return capsules;
}

QString ChatListModel::selectedCircle() const
{
    // The sentinel stands for all circles and matches no capsule, so it is reported as no
    // selection.
    return m_circleFilter == allCirclesFilter() ? QString() : m_circleFilter;
}

int ChatListModel::circleTotal() const
{
    return m_page.circleTotal;
}

int ChatListModel::focusCount() const
{
    return m_page.focusCount;
}

QString ChatListModel::mainIcon() const
{
    return m_page.mainIcon;
}

QString ChatListModel::mainTitle() const
{
    return m_page.mainTitle;
}

int ChatListModel::mainCount() const
{
    return m_page.mainCount;
}

int ChatListModel::mainUnread() const
{
    return m_page.mainUnread;
}

// Focus keeps the quick filter, Circles resets it to 0, and a quick filter turns the other two
// off. Other values, such as 4 or 99, change nothing.
void ChatListModel::setView(int value)
{
    if (value == kViewFocus)
        setFilters(m_quickFilter, true, {});
    else if (value == kViewCircles)
        setFilters(0, false, allCirclesFilter());
    else if (value >= 0 && value <= 3)
        setFilters(value, false, {});
}

void ChatListModel::selectCircle(const QString& circleId)
{
    // The quick filter and Focus mode stay as they are, so a circle narrows the current view
    // further.
    setFilters(m_quickFilter, m_focusMode, circleId);
}

void ChatListModel::selectAllCircles()
{
    setFilters(m_quickFilter, m_focusMode, allCirclesFilter());
}

// Every filter change drops the matches in messages; they come back with the
// next change of the search text.
void ChatListModel::setFilters(int quick, bool focusMode, const QString& circle)
{
    m_quickFilter = quick;
    m_focusMode = focusMode;
    m_circleFilter = circle;
    Q_EMIT filtersChanged();
    m_search->clear();
    rebuild();
}

void ChatListModel::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &ChatListModel::rebuild);
    if (!state || !state->loadedConversations()) {
        // Until the conversations are loaded an empty page is applied, which also removes rows
        // left from before.
        applyPage({});
        return;
    }
    // A circle can vanish while it is selected. Its filter is dropped before the page is computed,
    // as it would otherwise hide chats with no capsule left to unselect.
    if (circleFilterGone(*state, m_circleFilter)) {
        m_circleFilter.clear();
        Q_EMIT filtersChanged();
    }
    applyPage(computeChatListPage(
        *state, ChatListFilters { m_quickFilter, m_focusMode, m_circleFilter }, m_searchText, m_search->hits()));
}

// Rows that stay the same keep their delegates: only the changed middle of
// the list is rewritten, so a new message moves the rows it moves and the
// list keeps its scroll position.
void ChatListModel::applyPage(ChatListPage page)
{
    if (page == m_page)
        return;
    std::vector<ChatListItem>& old = m_page.items;
    std::vector<ChatListItem>& fresh = page.items;
    // Example: old A B C D and new A X D share a prefix of 1 and a suffix of 1, leaving middles of
    // 2 and 1. One row is replaced: row 2 is removed, X is written over B, and dataChanged names
    // row 1.
    size_t prefix = 0;
    while (prefix < old.size() && prefix < fresh.size() && old[prefix] == fresh[prefix])
        ++prefix;
    size_t suffix = 0;
    // Rows already counted in the prefix are left out. With old A A and new A, the single new row
    // would otherwise count at both ends and make the middle negative.
    while (suffix < old.size() - prefix && suffix < fresh.size() - prefix
        && old[old.size() - 1 - suffix] == fresh[fresh.size() - 1 - suffix])
        ++suffix;
    const int oldMiddle = int(old.size() - prefix - suffix);
    const int freshMiddle = int(fresh.size() - prefix - suffix);
    const int replaced = std::min(oldMiddle, freshMiddle);
    const int first = int(prefix);

    // The surplus goes from the end of the middle, and the branch ensures the range is not empty.
    // The stored rows must change between the begin and end calls, because views take the row
    // count from them.
    if (oldMiddle > freshMiddle) {
        beginRemoveRows({}, first + replaced, first + oldMiddle - 1);
        old.erase(old.begin() + first + replaced, old.begin() + first + oldMiddle);
        endRemoveRows();
    } else if (freshMiddle > oldMiddle) {
        beginInsertRows({}, first + replaced, first + freshMiddle - 1);
        old.insert(
            old.begin() + first + replaced, fresh.begin() + first + replaced, fresh.begin() + first + freshMiddle);
        endInsertRows();
    }
    // Both lists now have the same length, so overwriting the rest of the middle makes the old
    // rows equal to the new ones.
    std::copy(fresh.begin() + first, fresh.begin() + first + replaced, old.begin() + first);
    if (replaced > 0)
        Q_EMIT dataChanged(index(first), index(first + replaced - 1));

    // The updated rows move into the new page before it replaces the stored one. Counts and
    // headings change only here, after the row signals, so pageChanged comes last, when all of
    // them can be read anew.
    page.items = std::move(old);
    m_page = std::move(page);
    Q_EMIT pageChanged();
}

} // namespace velkani
