/*
 * Answers what the target picker shows, what is picked and how it is labelled. The candidates are
 * set on construction, while tab, search and picks are kept apart from them, so a fresh candidate
 * list can take over the old choices. Picks are contact ids only: a circle has no picked flag of
 * its own and counts as picked through its members. The toggles all change picks through
 * setPicked, and picked() holds them against the candidates again.
 */
#include "app/screens/media/target_pick.h"

#include "app/l10n/lang.h"
#include "app/models/circle_def.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

#include <algorithm>

namespace velkani {

TargetPick::TargetPick(QList<Chat> chats, QList<Circle> circles)
    : m_chats(std::move(chats)), m_circles(std::move(circles))
{
}

TargetPick TargetPick::of(const AppState& state)
{
    const QList<Conversation> targets = state.shareInTargets();
    QList<Chat> chats;
    QList<Conversation> people;
    for (const Conversation& c : targets) {
        chats.append({ c.contact().id(), state.contacts().contactDisplay(c), c.contact().initials(),
            c.contact().isGroup(), c.contact().handle() });
        // Only these candidates are offered to circleMembers below.
        if (!c.contact().isGroup())
            people.append(c);
    }
    // Group chats are never circle members here.
    QList<Circle> circles;
    for (const CircleDef& circle : state.chats().circlesSorted()) {
        QStringList members;
        for (const Conversation& c : state.chats().circleMembers(circle.id(), people))
            members.append(c.contact().id());
        circles.append({ circle.id(), circle.name(), members });
    }
    return TargetPick(std::move(chats), std::move(circles));
}

// Picks are copied unfiltered, so one that is no candidate now counts again if a later list brings
// it back.
void TargetPick::takeChoicesOf(const TargetPick& other)
{
    m_tab = other.m_tab;
    m_search = other.m_search;
    m_picked = other.m_picked;
}

int TargetPick::count(Tab tab) const
{
    if (tab == Tab::circles)
        return int(m_circles.size());
    const bool groups = tab == Tab::groups;
    return int(std::ranges::count_if(m_chats, [groups](const Chat& c) { return c.group == groups; }));
}

// The pointer leads into m_chats and holds only while that list is unchanged.
const TargetPick::Chat* TargetPick::chatOf(const QString& contactId) const
{
    const auto at = std::ranges::find(m_chats, contactId, &Chat::contactId);
    return at == m_chats.end() ? nullptr : &*at;
}

QList<TargetPick::Chat> TargetPick::shownChats() const
{
    QList<Chat> shown;
    const QString q = query();
    if (m_tab == Tab::circles) {
        // Someone in two shown circles is listed twice. Ids without a candidate are skipped.
        for (const Circle& circle : shownCircles())
            for (const QString& id : circle.members)
                if (const Chat* member = chatOf(id))
                    shown.append(*member);
        return shown;
    }
    const bool groups = m_tab == Tab::groups;
    for (const Chat& c : m_chats)
        if (c.group == groups && (q.isEmpty() || c.display.toLower().contains(q) || c.handle.toLower().contains(q)))
            shown.append(c);
    return shown;
}

QList<TargetPick::Circle> TargetPick::shownCircles() const
{
    QList<Circle> shown;
    if (m_tab != Tab::circles)
        return shown;
    const QString q = query();
    // An empty search needs no test of its own, since every name contains the empty string.
    for (const Circle& c : m_circles)
        if (c.name.toLower().contains(q))
            shown.append(c);
    return shown;
}

// The test for members is needed because all_of is true for an empty list, which would show an
// empty circle as picked.
bool TargetPick::isCirclePicked(const QString& circleId) const
{
    for (const Circle& c : m_circles)
        if (c.id == circleId)
            return !c.members.isEmpty()
                && std::ranges::all_of(c.members, [this](const QString& id) { return isPicked(id); });
    return false;
}

bool TargetPick::allShownPicked() const
{
    const QList<Chat> shown = shownChats();
    return !shown.isEmpty() && std::ranges::all_of(shown, [this](const Chat& c) { return isPicked(c.contactId); });
}

// Keeps each id in m_picked at most once, so repeated ids in the input do no more than a single
// one.
void TargetPick::setPicked(const QStringList& ids, bool picked)
{
    for (const QString& id : ids) {
        if (!picked)
            m_picked.removeAll(id);
        else if (!m_picked.contains(id))
            m_picked.append(id);
    }
}

void TargetPick::toggle(const QString& contactId)
{
    setPicked({ contactId }, !isPicked(contactId));
}

// With members A and B and only A picked, the first call adds B and the second removes both. Picks
// are shared, so this also changes other circles and the people tab wherever the same contacts
// appear.
void TargetPick::toggleCircle(const QString& circleId)
{
    for (const Circle& c : m_circles)
        if (c.id == circleId)
            setPicked(c.members, !isCirclePicked(circleId));
}

// Only what the tab and search show is changed; picks hidden by them stay.
void TargetPick::toggleAllShown()
{
    QStringList ids;
    for (const Chat& c : shownChats())
        ids.append(c.contactId);
    setPicked(ids, !allShownPicked());
}

// Walks the candidates and not m_picked, which gives list order and leaves out stale picks.
QStringList TargetPick::picked() const
{
    QStringList ids;
    for (const Chat& c : m_chats)
        if (isPicked(c.contactId))
            ids.append(c.contactId);
    return ids;
}

QString TargetPick::circleSubtitle(qsizetype members)
{
    if (members == 0)
        return tx(QStringLiteral("Nobody to forward to"));
    if (members == 1)
        return tx(QStringLiteral("1 :Handle"));
    return QString::number(members) + tx(QStringLiteral(" :Handles"));
}

// Gives the English key: title() translates it, searchHint() passes it on as it is.
QString TargetPick::tabName(Tab tab)
{
    switch (tab) {
    case Tab::handles:
        return QStringLiteral(":Handles");
    case Tab::groups:
        return QStringLiteral("::Groups");
    case Tab::circles:
        break;
    }
    return QStringLiteral("Circles");
}

QString TargetPick::title(const QString& given) const
{
    return tx(given) + u' ' + tx(tabName(m_tab));
}

QString TargetPick::searchHint() const
{
    return m_tab == Tab::circles ? QStringLiteral("Search circles") : QStringLiteral("Search ") + tabName(m_tab);
}

// A single pick is named, several are counted, and with none `given` is left out. The loop finds
// its chat because picked() takes its ids from m_chats.
QString TargetPick::sendLabel(const QString& given) const
{
    const QStringList ids = picked();
    if (ids.isEmpty())
        return tx(QStringLiteral("Pick :Handles"));
    if (ids.size() == 1) {
        for (const Chat& c : m_chats)
            if (c.contactId == ids.first())
                return tx(given) + u' ' + c.display;
    }
    return tx(given) + u' ' + QString::number(ids.size());
}

} // namespace velkani
