/*
 * Turns the state's conversations, the filters and the search text into one flat page of list
 * items. computeChatListPage narrows the chats by name, then by filter, taking its counts on the
 * way. The filtered chats are split into requests, main, archived and blocked; only the main
 * section is sorted, and matches inside message texts go between it and the archived chats.
 * Between the steps conversations travel as pointers into one list held by computeChatListPage, so
 * they are good only until it returns, and the items carry contact ids instead.
 */
#include "chat_list_sections.h"

#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/theme_palette.h"
#include "app/theme/theme_qml.h"
#include "app/theme/velkani_tokens.h"

#include <QHash>

#include <algorithm>

namespace velkani {
namespace {

// Values of ChatListItem::kind, which tells what else an item carries: a row has an id, an accent
// and flags, a hit has its text and count, and the headings, the caption and the requests item
// have sectionCount. Fields a kind does not use keep their defaults.
const QString kMainHeading = QStringLiteral("main-heading");
const QString kRow = QStringLiteral("row");
const QString kEmpty = QStringLiteral("empty");
const QString kMatchesCaption = QStringLiteral("matches-caption");
const QString kHit = QStringLiteral("hit");
const QString kArchivedHeading = QStringLiteral("archived-heading");
const QString kBlockedHeading = QStringLiteral("blocked-heading");
const QString kRequests = QStringLiteral("requests");

// Read from the palette in force when the list first needs it and kept for
// the run, so a row's accent never shifts under a theme change mid-session.
const std::array<QColor, 5>& ringAccents()
{
    // Rows take ring[i % 5], so rows 4, 9 and 14 of a section, counted from 0, are violet and
    // those between them have the brand colour.
    static const std::array<QColor, 5> ring = [] {
        const QColor brand = qcolour(VelkaniColors::brand());
        return std::array<QColor, 5> { brand, brand, brand, brand, qcolour(VelkaniColors::violet()) };
    }();
    return ring;
}

// A circle filter overrides the quick filter: once one is set, filters.quick is not looked at. The
// all-circles sentinel is tested first, since the comparison further down would take it for a
// circle id.
bool passesFilter(const AppState& state, const Conversation& c, const ChatListFilters& filters)
{
    const auto& assigned = state.chats().circleAssignments();
    if (filters.circle == allCirclesFilter())
        return assigned.contains(c.contact().id());
    if (!filters.circle.isEmpty()) {
        const auto it = assigned.find(c.contact().id());
        return it != assigned.end() && it->second == filters.circle;
    }
    switch (filters.quick) {
    case 1:
        return c.unread() > 0;
    case 2:
        return c.group().has_value();
    case 3:
        return state.chats().isStarred(c.contact().id());
    // Index 0 and numbers outside 1 to 3 let every chat through, in step with headingOfMain, which
    // titles an unknown number as filter 0.
    default:
        return true;
    }
}

struct Sections {
    QList<const Conversation*> requests, main, archived, blocked;
};

// Puts each chat into exactly one section, decided by the first test that holds: a blocked account
// that is also archived lands in blocked alone. Groups stay out of requests whatever isRequest
// says. Each section keeps the order of the filtered list.
Sections sectionsOf(const AppState& state, const QList<const Conversation*>& filtered)
{
    Sections s;
    for (const Conversation* c : filtered) {
        const std::optional<QString>& account = c->contact().accountId();
        if (state.isBlocked(account))
            s.blocked.append(c);
        else if (!c->group() && state.isRequest(account))
            s.requests.append(c);
        else if (state.chats().isArchived(account))
            s.archived.append(c);
        else
            s.main.append(c);
    }
    return s;
}

// Newest first; the position in the filtered list breaks ties.
void sortMain(QList<const Conversation*>& main)
{
    // The keys are computed once per chat, not at each comparison. With times 50, 70, 50 the order
    // becomes second, first, third, as the stable sort leaves the two equal ones as they stood.
    std::vector<std::pair<qint64, const Conversation*>> keyed;
    keyed.reserve(main.size());
    for (const Conversation* c : main)
        keyed.emplace_back(chatSortTime(c->lastArrival(), c->listedAt()), c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < main.size(); ++i)
        main[i] = keyed[size_t(i)].second;
}

ChatListItem rowItem(const Conversation& c, QColor accent, bool archived, bool blocked, bool showCircle)
{
    ChatListItem item;
    item.kind = kRow;
    item.contactId = c.contact().id();
    item.accent = accent;
    item.archived = archived;
    item.blocked = blocked;
    item.showCircle = showCircle;
    return item;
}

ChatListItem headingItem(const QString& kind, int count)
{
    ChatListItem item;
    item.kind = kind;
    item.sectionCount = count;
    return item;
}

void headingOfMain(const AppState& state, const ChatListFilters& filters, ChatListPage& page)
{
    if (filters.circle.isEmpty()) {
        // An index outside 0 to 3 falls back to 0, which keeps both array look-ups in range.
        const int quick = filters.quick >= 0 && filters.quick < 4 ? filters.quick : 0;
        page.mainIcon = quickFilterIcons()[size_t(quick)];
        page.mainTitle = quickFilterLabels()[size_t(quick)];
        return;
    }
    page.mainIcon = QStringLiteral("circles");
    if (filters.circle == allCirclesFilter()) {
        page.mainTitle = QStringLiteral("All from Circles");
        return;
    }
    const auto it = state.collections().circles.find(filters.circle);
    const QString name
        = it == state.collections().circles.end() ? QString() : CircleDef::fromJson(filters.circle, it->second).name();
    page.mainTitle = name + QStringLiteral(" :Handles");
}

// Every line break, "\r\n" counting as one, becomes a space.
QString oneLine(QString text)
{
    // The pair has to go first, or its two characters would each leave a space: "a\r\nb" must give
    // "a b".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
}

// Keeps the hits of chats that exist but are not in the filtered list, so no chat appears both as
// a row and as a hit. A chat whose name matches but which the filter turned away can still appear
// through its hit.
QList<ContentHit> keptHits(
    const QList<Conversation>& all, const QList<const Conversation*>& filtered, const QList<ContentHit>& hits)
{
    QSet<QString> known;
    for (const Conversation& c : all)
        known.insert(c.contact().id());
    QSet<QString> shown;
    for (const Conversation* c : filtered)
        shown.insert(c->contact().id());
    QList<ContentHit> kept;
    for (const ContentHit& hit : hits) {
        if (known.contains(hit.conversationId) && !shown.contains(hit.conversationId))
            kept.append(hit);
    }
    return kept;
}

} // namespace

QList<ContentHit> groupContentHits(const QList<std::pair<QString, Message>>& answer)
{
    QList<ContentHit> groups;
    // Holds positions, not references, because appending to groups may move its elements. The
    // pairs (A, m1), (B, m2), (A, m3) give A with m3 and count 2, then B with m2 and count 1.
    QHash<QString, qsizetype> index;
    for (const auto& [conversationId, message] : answer) {
        const auto it = index.constFind(conversationId);
        if (it == index.constEnd()) {
            index.insert(conversationId, groups.size());
            groups.append(ContentHit { conversationId, message, 1 });
            continue;
        }
        ContentHit& group = groups[*it];
        group.message = message;
        ++group.count;
    }
    return groups;
}

QString allCirclesFilter()
{
    // The leading null character sets the sentinel apart from a circle id made of ordinary text.
    // QString stores its length, so the null does not end the string and comparisons see all of
    // it.
    return QString(QChar(0)) + QStringLiteral("all-circles");
}

const std::array<QString, 4>& quickFilterLabels()
{
    static const std::array<QString, 4> labels { QStringLiteral("All :Handles"), QStringLiteral("Unread :Handles"),
        QStringLiteral("Group ::Handles"), QStringLiteral("Starred :Handles") };
    return labels;
}

const std::array<QString, 4>& quickFilterIcons()
{
    static const std::array<QString, 4> icons { QStringLiteral("forum"), QStringLiteral("mark_chat_unread"),
        QStringLiteral("groups"), QStringLiteral("star") };
    return icons;
}

qint64 chatSortTime(const std::optional<qint64>& lastArrival, const std::optional<qint64>& listedAt)
{
    // A missing time counts as 0: no arrival and a listing at 250 give 250, while an arrival at
    // 400 with the same listing gives 400.
    return std::max(lastArrival.value_or(0), listedAt.value_or(0));
}

bool circleFilterGone(const AppState& state, const QString& circleFilter)
{
    // No filter and the sentinel are not circle ids, so neither is ever reported as gone.
    return !circleFilter.isEmpty() && circleFilter != allCirclesFilter()
        && !state.collections().circles.contains(circleFilter);
}

ChatListPage computeChatListPage(
    const AppState& state, const ChatListFilters& filters, const QString& searchText, const QList<ContentHit>& hits)
{
    ChatListPage page;
    const QString q = searchText.trimmed().toLower();
    page.searching = !q.isEmpty();
    // Must stay alive and unchanged to the end of the function: matched, filtered and the sections
    // all point into it.
    const QList<Conversation> all = state.chats().chatConversations();

    QList<const Conversation*> matched;
    for (const Conversation& c : all) {
        if (q.isEmpty() || state.contacts().contactDisplay(c).toLower().contains(q))
            matched.append(&c);
    }

    QList<const Conversation*> filtered;
    const auto& assigned = state.chats().circleAssignments();
    const QList<CircleDef> circles = state.chats().circlesSorted();
    QHash<QString, int> perCircle;
    // Counts are taken over the name matches, before the filter, so choosing another filter leaves
    // the numbers as they were, while a search can lower them.
    for (const Conversation* c : matched) {
        if (passesFilter(state, *c, filters))
            filtered.append(c);
        ++page.quickCounts[0];
        page.quickCounts[1] += c->unread() > 0 ? 1 : 0;
        page.quickCounts[2] += c->group() ? 1 : 0;
        page.quickCounts[3] += state.chats().isStarred(c->contact().id()) ? 1 : 0;
        const auto it = assigned.find(c->contact().id());
        if (it != assigned.end()) {
            ++page.circleTotal;
            ++perCircle[it->second];
        }
    }
    for (const CircleDef& circle : circles)
        page.capsules.push_back(CircleCapsule { circle.id(), circle.name(), perCircle.value(circle.id()) });
    page.focusCount = int(state.messages().focusConversations().size());
    headingOfMain(state, filters, page);

    // Hits are ignored while the search text is blank, even if the caller still passes some.
    const QList<ContentHit> kept
        = page.searching && !hits.isEmpty() ? keptHits(all, filtered, hits) : QList<ContentHit>();
    Sections s = sectionsOf(state, filtered);
    sortMain(s.main);
    // Counted after the split, so it can be lower than the filter's own count: under the unread
    // filter, 10 unread chats of which 2 are archived and 1 is a request give quickCounts[1] 10
    // but mainCount 7.
    page.mainCount = int(s.main.size());
    for (const Conversation* c : s.main)
        page.mainUnread += c->unread();

    const VelkaniTokens tokens = VelkaniTokens::fromPalette(VelkaniColors::current());
    std::vector<ChatListItem>& items = page.items;
    if (!s.requests.isEmpty()) {
        ChatListItem requests = headingItem(kRequests, int(s.requests.size()));
        for (const Conversation* c : s.requests)
            requests.ids.append(c->contact().id());
        requests.accent = qcolour(tokens.cyan);
        items.push_back(std::move(requests));
    }
    // The main heading is added even when its section is empty; the empty item follows it only if
    // no section and no hit has anything to show.
    items.push_back(headingItem(kMainHeading, page.mainCount));
    const bool nothing
        = s.main.isEmpty() && s.blocked.isEmpty() && s.archived.isEmpty() && s.requests.isEmpty() && kept.isEmpty();
    if (nothing) {
        ChatListItem empty;
        empty.kind = kEmpty;
        empty.searchingEmpty = page.searching;
        items.push_back(std::move(empty));
    }
    // Under a single circle the tag would read the same on every main row, so those rows drop it;
    // under the sentinel they keep it.
    const bool circleChosen = !filters.circle.isEmpty() && filters.circle != allCirclesFilter();
    const auto& ring = ringAccents();
    for (qsizetype i = 0; i < s.main.size(); ++i)
        items.push_back(rowItem(*s.main[i], ring[size_t(i % 5)], false, false, !circleChosen));
    if (!kept.isEmpty()) {
        items.push_back(headingItem(kMatchesCaption, int(kept.size())));
        for (const ContentHit& hit : kept) {
            ChatListItem item;
            item.kind = kHit;
            item.contactId = hit.conversationId;
            item.hitText = oneLine(hit.message.text());
            item.hitCount = hit.count;
            items.push_back(std::move(item));
        }
    }
    if (!s.archived.isEmpty()) {
        items.push_back(headingItem(kArchivedHeading, int(s.archived.size())));
        // The accent ring starts again at 0 here, so archived colours do not depend on how many
        // chats the main section has.
        for (qsizetype i = 0; i < s.archived.size(); ++i)
            items.push_back(rowItem(*s.archived[i], ring[size_t(i % 5)], true, false, true));
    }
    if (!s.blocked.isEmpty()) {
        items.push_back(headingItem(kBlockedHeading, int(s.blocked.size())));
        for (const Conversation* c : s.blocked)
            items.push_back(rowItem(*c, qcolour(tokens.muted), false, true, true));
    }
    return page;
}

} // namespace velkani
