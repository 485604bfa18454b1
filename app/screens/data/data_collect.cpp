/*
 * Builds the media, document, voice and link lists from the loaded chats plus optional index
 * lists. collectData picks the chats and their display names, then feeds the collector loaded
 * messages before indexed ones, once for files and once for links. The collector remembers the ids
 * it has met, so the first copy of a message decides, and finish sorts what was kept.
 */
#include "app/screens/data/data_collect.h"

#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

void newestFirst(QList<HubItem>& items)
{
    // Stable, so messages with equal times keep the order they were collected in.
    std::stable_sort(
        items.begin(), items.end(), [](const HubItem& a, const HubItem& b) { return a.message.t() > b.message.t(); });
}

} // namespace

bool isDataSticker(const Message& message)
{
    if (message.mediaKind() == MediaKind::sticker)
        return true;
    // Also catches a sticker that came as an ordinary image or file; type and name must both
    // match, in upper or lower case.
    return message.contentType().value_or(QString()).toLower() == u"image/webp"
        && message.mediaName().value_or(QString()).toLower() == u"sticker.webp";
}

DataCollector::DataCollector(bool scoped, QString query, const QHash<QString, QString>& names)
    : m_scoped(scoped), m_query(std::move(query)), m_names(names)
{
}

// Expects the query already in lower case, as collectData passes it; the fields and the name are
// lowered here. An empty query matches everything, and a contact missing from the names can match
// by its fields alone.
bool DataCollector::matches(const QString& contactId, std::initializer_list<QString> fields) const
{
    if (m_query.isEmpty())
        return true;
    for (const QString& field : fields)
        if (field.toLower().contains(m_query))
            return true;
    return m_names.value(contactId).toLower().contains(m_query);
}

void DataCollector::take(const Message& m, const Contact& contact)
{
    if (m_seen.contains(m.id()))
        return;
    // Marked before the filters, so a loaded message that is turned down, such as a deleted one,
    // cannot return through an older indexed copy.
    m_seen.insert(m.id());
    // A Focus copy repeats a message of another chat: listed only inside its collection.
    if (m.refWire() && !m_scoped)
        return;
    // The disk is asked last, after the cheaper tests.
    if (m.deleted() || m.viewOnce() || !m.mediaPath() || !QFileInfo::exists(*m.mediaPath()))
        return;
    if (!matches(contact.id(), { m.mediaName().value_or(QString()), m.text() }))
        return;
    // Must precede the switch, or a sticker sent as an image would land among the media.
    if (isDataSticker(m))
        return;
    switch (m.mediaKind()) {
    case MediaKind::image:
    case MediaKind::video:
        m_lists.media.append(HubItem { m, contact });
        break;
    case MediaKind::file:
        m_lists.docs.append(HubItem { m, contact });
        break;
    case MediaKind::voice:
        m_lists.voice.append(HubItem { m, contact });
        break;
    default:
        break;
    }
}

void DataCollector::takeLink(const Message& m, const Contact& contact)
{
    // A separate set from the files', so a photo whose caption holds a link appears in both lists.
    if (m_seenLinks.contains(m.id()))
        return;
    m_seenLinks.insert(m.id());
    if (m.refWire() && !m_scoped)
        return;
    if (m.deleted() || m.viewOnce() || m.system() || m.text().isEmpty())
        return;
    const QString title = m.linkPreview() ? m.linkPreview()->title() : QString();
    if (!matches(contact.id(), { m.text(), title }))
        return;
    // The URL search runs last, only on messages that passed the other filters.
    if (!LinkPreviewFetcher::firstUrl(m.text()))
        return;
    m_lists.links.append(HubItem { m, contact });
}

DataLists DataCollector::finish()
{
    for (QList<HubItem>* list : { &m_lists.media, &m_lists.docs, &m_lists.voice, &m_lists.links })
        newestFirst(*list);
    // Moves the lists out, so the collector is finished after this call.
    return std::move(m_lists);
}

DataLists collectData(AppState& state, const std::optional<QString>& scope, const QString& search,
    const std::optional<QList<HubItem>>& mediaIndex, const std::optional<QList<HubItem>>& linkIndex)
{
    QList<const Conversation*> chats;
    QHash<QString, QString> names;
    for (const Conversation& conversation : state.conversations()) {
        const Contact& contact = conversation.contact();
        if (contact.demo() || (scope && contact.id() != *scope))
            continue;
        chats.append(&conversation);
        names.insert(contact.id(), state.contacts().contactDisplay(conversation));
    }
    // Indexed items bring their own contact and may belong to other chats, so the scope is checked
    // on each; the loaded chats were narrowed above.
    const auto inScope = [&scope](const HubItem& item) { return !scope || item.contact.id() == *scope; };
    DataCollector collector(scope.has_value(), search.trimmed().toLower(), names);
    for (const Conversation* chat : chats)
        for (const Message& m : chat->messages())
            collector.take(m, chat->contact());
    if (mediaIndex)
        for (const HubItem& item : *mediaIndex)
            if (inScope(item))
                collector.take(item.message, item.contact);
    for (const Conversation* chat : chats)
        for (const Message& m : chat->messages())
            collector.takeLink(m, chat->contact());
    if (linkIndex)
        for (const HubItem& item : *linkIndex)
            if (inScope(item))
                collector.takeLink(item.message, item.contact);
    return collector.finish();
}

} // namespace velkani
