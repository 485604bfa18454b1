/*
 * Holds one section's items and answers questions about them: which ones the direction keeps, how
 * they group by date or chat, and which are picked. Those answers are worked out from the stored
 * list at each call, so a new list or filter leaves nothing to refresh. Picks are kept as message
 * ids apart from the items, and so outlive a new list as long as the noun stays the same. Changes
 * that come through the setters emit changed, while configure stays silent. The noun also selects
 * the wording of labels and of the delete-all text.
 */
#include "app/screens/data/data_hub_controller.h"

#include "app/l10n/lang.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool keeps(HubDirection direction, const Message& message)
{
    switch (direction) {
    case HubDirection::all:
        return true;
    case HubDirection::sent:
        return message.mine();
    case HubDirection::received:
        return !message.mine();
    }
    // Reached only by a value outside the enumerators; the item is then kept.
    return true;
}

// What "Delete everything" says it removes, for one item and for several.
struct NukeWords {
    QString many;
    QString one;
};

// Compares the untranslated noun exactly. No result for any other noun, which sends nukeMessage to
// its general wording. `many` follows a number, while `one` is a complete sentence start with its
// own "The 1".
std::optional<NukeWords> nukeWordsFor(const QString& noun)
{
    if (noun == u"Media")
        return NukeWords { u"photos and videos listed in Media go"_s, u"The 1 photo or video listed in Media goes"_s };
    if (noun == u"Doc")
        return NukeWords { u"documents listed in Docs go"_s, u"The 1 document listed in Docs goes"_s };
    if (noun == u"Voice")
        return NukeWords { u"voice notes listed in Voice go"_s, u"The 1 voice note listed in Voice goes"_s };
    if (noun == u"Link")
        return NukeWords { u"messages carrying the links listed in Links go"_s,
            u"The 1 message carrying a link listed in Links goes"_s };
    return std::nullopt;
}

} // namespace

DataHubController::DataHubController(QObject* parent) : QObject(parent)
{
}

void DataHubController::configure(bool media, QList<HubItem> items, QString noun, std::function<void()> onChanged)
{
    // Has to come before m_noun is overwritten below. Under the same noun the picks stay, and
    // pickedItems passes over ids that the new list no longer holds.
    if (noun != m_noun)
        m_picked.clear();
    m_media = media;
    m_items = std::move(items);
    m_noun = std::move(noun);
    // An empty function becomes one that does nothing, so deleteHere can call m_onChanged without
    // a test.
    m_onChanged = onChanged ? std::move(onChanged) : [] {};
}

QList<HubItem> DataHubController::visible() const
{
    if (m_direction == HubDirection::all)
        return m_items;
    QList<HubItem> kept;
    for (const HubItem& item : m_items)
        if (keeps(m_direction, item.message))
            kept.append(item);
    return kept;
}

qsizetype DataHubController::countFor(HubDirection direction) const
{
    // Counts over all items for the direction asked about, whatever direction is set now.
    return std::count_if(
        m_items.begin(), m_items.end(), [direction](const HubItem& item) { return keeps(direction, item.message); });
}

QList<HubGroup> DataHubController::groups(qint64 nowMs, const QTimeZone& zone) const
{
    const HubSort sort = effectiveSort();
    // Today is taken in the same zone that hubGroupKey gets, so both agree on where a day begins.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    QList<HubGroup> groups;
    // Maps a group id to its position in `groups`. A position stays right when the list grows,
    // where a pointer to a group could dangle.
    QHash<QString, qsizetype> byId;
    for (const HubItem& item : m_items) {
        if (!keeps(m_direction, item.message))
            continue;
        const std::optional<HubGroupKey> key = hubGroupKey(item.message.t(), sort, today, zone);
        // Without a key the items group by chat: the contact id becomes the group id, the label
        // stays empty and the contact is set instead.
        const QString id = key ? key->id : item.contact.id();
        const auto at = byId.constFind(id);
        if (at != byId.constEnd()) {
            groups[*at].items.append(item);
            continue;
        }
        // The size before the append is the position the new group is about to get, 0 for the
        // first. Groups thus stand in the order of their first item, and a list sorted newest
        // first gives groups sorted the same way.
        byId.insert(id, groups.size());
        groups.append(HubGroup {
            id, key ? key->label : QString(), key ? std::nullopt : std::optional<Contact>(item.contact), { item } });
    }
    return groups;
}

QList<HubGroup> DataHubController::groups() const
{
    return groups(Clock::instance().nowMs(), QTimeZone::systemTimeZone());
}

QList<HubItem> DataHubController::pickedItems() const
{
    // Goes through all items and not only the visible ones, so a pick that the direction filter
    // hides is still returned.
    QList<HubItem> picked;
    for (const HubItem& item : m_items)
        if (m_picked.contains(item.message.id()))
            picked.append(item);
    return picked;
}

QList<HubSort> DataHubController::sorts() const
{
    QList<HubSort> sorts { HubSort::date, HubSort::week, HubSort::month, HubSort::year };
    if (m_acrossAllChats)
        sorts.append(HubSort::handle);
    return sorts;
}

void DataHubController::clear()
{
    m_picked.clear();
    notify();
}

void DataHubController::toggle(const QString& messageId)
{
    // remove tells whether the id was there; if it was not, the toggle is a pick.
    if (!m_picked.remove(messageId))
        m_picked.insert(messageId);
    notify();
}

void DataHubController::setPicked(const QStringList& messageIds, bool on)
{
    for (const QString& id : messageIds) {
        if (on)
            m_picked.insert(id);
        else
            m_picked.remove(id);
    }
    notify();
}

void DataHubController::setSort(HubSort sort)
{
    m_sort = sort;
    notify();
}

void DataHubController::setDirExact(HubDirection direction)
{
    // Setting the current direction again emits nothing, unlike setSort, which notifies each time.
    if (direction == m_direction)
        return;
    m_direction = direction;
    notify();
}

void DataHubController::toggleView()
{
    // The && binds before the ?:, so only Media showing the grid goes to the list; every other
    // case ends in the grid.
    m_view = m_media && m_view == HubView::grid ? HubView::list : HubView::grid;
    notify();
}

QString DataHubController::dirLabel(HubDirection direction) const
{
    QString lead;
    switch (direction) {
    case HubDirection::sent:
        lead = u"Sent "_s;
        break;
    case HubDirection::received:
        lead = u"Received "_s;
        break;
    case HubDirection::all:
        lead = u"All "_s;
        break;
    }
    // "Media" and unknown nouns pass through as they are. Lead and noun are translated separately,
    // so the space after the lead belongs to the text given to tx.
    QString noun = m_noun;
    if (m_noun == u"Doc")
        noun = u"Docs"_s;
    else if (m_noun == u"Voice")
        noun = u"Voice notes"_s;
    else if (m_noun == u"Link")
        noun = u"Links"_s;
    return tx(lead) + tx(noun);
}

QString DataHubController::nukeMessage(qsizetype count) const
{
    static const QString tail = u" from THIS device. The other people keep their copies. "_s;
    const std::optional<NukeWords> words = nukeWordsFor(m_noun);
    if (!words)
        return tx(u"All "_s) + QString::number(count)
            + tx(u" items listed go from THIS device. The other people keep their copies. This cannot be undone."_s);
    const QString sections = tx(u"Nothing in the other sections is touched. This cannot be undone."_s);
    // For Doc, 1 gives "The 1 document listed in Docs goes from THIS device. ..." and 3 gives "All
    // 3 documents listed in Docs go from THIS device. ...". The tail brings the space on both of
    // its sides.
    if (count == 1)
        return tx(words->one) + tx(tail) + sections;
    return tx(u"All "_s) + QString::number(count) + u' ' + tx(words->many) + tx(tail) + sections;
}

QString DataHubController::linksText(const QList<HubItem>& items)
{
    // A message with two links adds two lines, and the same link in two messages appears twice.
    QStringList lines;
    for (const HubItem& item : items)
        for (const QUrl& url : LinkPreviewFetcher::allUrls(item.message.text()))
            lines.append(url.toString());
    return lines.join(u'\n');
}

void DataHubController::notify()
{
    Q_EMIT changed();
}

} // namespace velkani
