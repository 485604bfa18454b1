/*
 * Flattens the hub's groups into rows for a list view: a heading for each group, followed by rows
 * of one item or of up to three tiles. A row holds only positions inside m_groups, so rows and
 * groups must always fit each other. rebuild is the way in: when the same messages stand in the
 * same places it lets update swap the contents and signal the differences, otherwise it resets the
 * model. Item facts handed to the view are remembered by row, which lets update see whether a
 * drawn row has become stale.
 */
#include "app/screens/data/data_rows_model.h"

#include "app/screens/data/data_row_facts.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/util/clock.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr int kTilesPerRow = 3;

QString kindName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return u"image"_s;
    case MediaKind::video:
        return u"video"_s;
    case MediaKind::file:
        return u"file"_s;
    case MediaKind::voice:
        return u"voice"_s;
    // Any kind other than the four above is shown as a link.
    default:
        return u"link"_s;
    }
}

} // namespace

DataRowsModel::DataRowsModel(QObject* parent) : QAbstractListModel(parent)
{
}

int DataRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> DataRowsModel::roleNames() const
{
    return { { KindRole, "kind" }, { GroupRole, "group" }, { LabelRole, "label" }, { ContactIdRole, "contactId" },
        { CountRole, "count" }, { AllPickedRole, "allPicked" }, { ItemsRole, "items" }, { PickedRole, "picked" },
        { AvatarPathRole, "avatarPath" } };
}

QVariant DataRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    const HubGroup& group = m_groups[row.group];
    switch (role) {
    case KindRole:
        // A negative `first` marks a heading; the tiles flag then tells the two sorts of item rows
        // apart.
        return row.first < 0 ? u"heading"_s : (m_tiles ? u"tiles"_s : u"item"_s);
    case GroupRole:
        return row.group;
    case LabelRole:
        return labelOf(group);
    case ContactIdRole:
        return group.contact ? group.contact->id() : QString();
    case CountRole:
        return int(group.items.size());
    case AllPickedRole:
        return allPicked(group, m_picked);
    case ItemsRole: {
        QVariantList items = itemFacts(row);
        // Notes what the view received, for update to compare against later. Headings hold no
        // items and are left out.
        if (row.first >= 0)
            m_handedFacts.insert(index.row(), items);
        return items;
    }
    case PickedRole:
        return pickedOf(row, m_picked);
    case AvatarPathRole:
        return group.contact && m_state
            ? m_state->chats().peerAvatarPathFor(group.contact->accountId()).value_or(QString())
            : QString();
    default:
        return {};
    }
}

QString DataRowsModel::labelOf(const HubGroup& group) const
{
    // The names map wins over the contact's nickname. A group without a contact uses the label it
    // was given by date.
    if (group.contact && m_state)
        return m_names.value(group.contact->id(), group.contact->nickname());
    return group.label;
}

QVariantList DataRowsModel::itemFacts(const Row& row) const
{
    QVariantList items;
    const HubGroup& group = m_groups[row.group];
    // For a heading `first` is -1, so the test on i ends the loop at once and the list is empty. A
    // row with first 3 and count 2 gives items 3 and 4.
    for (int i = row.first; i >= 0 && i < row.first + row.count; ++i)
        items.append(factsOf(group.items[i]));
    return items;
}

// Takes the picks as an argument, not from m_picked, so that update can ask for the marks before
// and after a change. The marks stand in the same order as the row's item facts.
QVariantList DataRowsModel::pickedOf(const Row& row, const QSet<QString>& picked) const
{
    QVariantList marks;
    const HubGroup& group = m_groups[row.group];
    for (int i = row.first; i >= 0 && i < row.first + row.count; ++i)
        marks.append(picked.contains(group.items[i].message.id()));
    return marks;
}

bool DataRowsModel::allPicked(const HubGroup& group, const QSet<QString>& picked) const
{
    // all_of is true for an empty group, but the hub creates a group only together with its first
    // item.
    return std::all_of(group.items.begin(), group.items.end(),
        [&picked](const HubItem& item) { return picked.contains(item.message.id()); });
}

bool DataRowsModel::sameLayout(const QList<HubGroup>& groups, bool tiles, bool linkCards) const
{
    if (tiles != m_tiles || linkCards != m_linkCards || groups.size() != m_groups.size())
        return false;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QList<HubItem>& now = groups[g].items;
        const QList<HubItem>& was = m_groups[g].items;
        if (groups[g].id != m_groups[g].id || now.size() != was.size())
            return false;
        // Compares message ids only. A message whose content changed under the same id keeps the
        // layout, and update then finds the difference in its facts.
        for (qsizetype i = 0; i < now.size(); ++i)
            if (now[i].message.id() != was[i].message.id())
                return false;
    }
    return true;
}

void DataRowsModel::update(QList<HubGroup> groups, const QSet<QString>& picked, QHash<QString, QString> names)
{
    // labelOf reads m_groups and m_names, so the old labels must be gathered before both are
    // replaced below.
    QStringList labels;
    for (const HubGroup& group : m_groups)
        labels.append(labelOf(group));
    const QSet<QString> before = std::exchange(m_picked, picked);
    // m_rows is left alone. Its positions fit the new groups only because rebuild comes here after
    // sameLayout has agreed; calling this with another layout could index past the end of a group.
    m_groups = std::move(groups);
    m_names = std::move(names);
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        QList<int> roles;
        if (row.first < 0) {
            const HubGroup& group = m_groups[row.group];
            if (labelOf(group) != labels[row.group])
                roles.append(LabelRole);
            // Signals only when the heading's state flips: in a group of three, going from two
            // picks to three does, from one to two does not.
            if (allPicked(group, before) != allPicked(group, m_picked))
                roles.append(AllPickedRole);
        } else {
            if (pickedOf(row, before) != pickedOf(row, m_picked))
                roles.append(PickedRole);
            // Only rows already drawn hold facts that may have gone stale.
            if (const auto handed = m_handedFacts.find(r); handed != m_handedFacts.end()) {
                // Worked out anew, which also catches time texts that changed merely because
                // m_nowMs moved on.
                QVariantList facts = itemFacts(row);
                if (facts != *handed) {
                    *handed = std::move(facts);
                    roles.append(ItemsRole);
                }
            }
        }
        // Names only the roles that changed, so the view need not read the others again.
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(r), index(r), roles);
    }
}

void DataRowsModel::rebuild(
    AppState* state, const DataHubController& hub, QHash<QString, QString> names, bool tiles, bool linkCards)
{
    const qint64 nowMs = Clock::instance().nowMs();
    QList<HubGroup> groups = hub.groups(nowMs, m_zone);
    if (state == m_state && sameLayout(groups, tiles, linkCards)) {
        // Set before update, which builds facts from it.
        m_nowMs = nowMs;
        update(std::move(groups), hub.picked(), std::move(names));
        return;
    }
    // A change of state object, of tiles or cards, or of the messages and their order makes the
    // old rows useless. Everything that data reads is replaced between the begin and end calls.
    beginResetModel();
    m_state = state;
    m_tiles = tiles;
    m_linkCards = linkCards;
    m_nowMs = nowMs;
    m_groups = std::move(groups);
    m_picked = hub.picked();
    m_names = std::move(names);
    // The remembered facts are keyed by row number, which means nothing once the rows are laid out
    // anew.
    m_handedFacts.clear();
    m_rows.clear();
    const int step = tiles ? kTilesPerRow : 1;
    for (int g = 0; g < m_groups.size(); ++g) {
        // The heading goes first, with -1 and no items. Seven tiles then follow as rows starting
        // at 0, 3 and 6 with 3, 3 and 1 items; without tiles each item has its own row.
        m_rows.append(Row { g, -1, 0 });
        const int n = int(m_groups[g].items.size());
        for (int i = 0; i < n; i += step)
            m_rows.append(Row { g, i, tiles ? std::min(step, n - i) : 1 });
    }
    endResetModel();
}

QStringList DataRowsModel::groupIds(int group) const
{
    QStringList ids;
    // A group number out of range gives an empty list.
    if (group < 0 || group >= m_groups.size())
        return ids;
    for (const HubItem& item : m_groups[group].items)
        ids.append(item.message.id());
    return ids;
}

// Searches group by group. The pointer leads into m_groups and must not be kept past the next
// rebuild, which replaces the groups on both of its paths.
const HubItem* DataRowsModel::find(const QString& messageId) const
{
    for (const HubGroup& group : m_groups)
        for (const HubItem& item : group.items)
            if (item.message.id() == messageId)
                return &item;
    return nullptr;
}

QList<HubItem> DataRowsModel::shownItems() const
{
    QList<HubItem> items;
    // Items come out in group order, which differs from the hub's own order when grouping by chat
    // brings scattered messages together.
    for (const HubGroup& group : m_groups)
        items.append(group.items);
    return items;
}

QVariantMap DataRowsModel::factsOf(const HubItem& item) const
{
    const Message& m = item.message;
    const DocGlyphFace glyph = docGlyphFor(m.contentType(), m.mediaName());
    // A message without a media name gets "Shared item" as its title, while voiceName stays empty
    // for it.
    QVariantMap facts { { u"id"_s, m.id() }, { u"contactId"_s, item.contact.id() },
        { u"kind"_s, kindName(m.mediaKind()) }, { u"title"_s, m.mediaName().value_or(u"Shared item"_s) },
        { u"voiceName"_s, m.mediaName().value_or(QString()) }, { u"subtitle"_s, dataSubtitle(item, m_nowMs, m_zone) },
        { u"mediaPath"_s, m.mediaPath().value_or(QString()) }, { u"mediaKey"_s, m.mediaKey().value_or(QString()) },
        { u"posterPath"_s, videoPosterOf(m) }, { u"glyph"_s, docGlyphName(glyph.glyph) },
        { u"glyphLabel"_s, glyph.label }, { u"dateLine"_s, voiceDateLine(m.t(), m_zone) },
        { u"sizeText"_s, m.mediaSize() ? dataSizeText(*m.mediaSize()) : QString() } };
    // Without a state the permissions cannot be asked, so canForward, savable and the link facts
    // are missing from the map, not false.
    if (!m_state)
        return facts;
    facts.insert(u"canForward"_s, m_state->messages().canForward(m));
    facts.insert(u"savable"_s, m_state->media().isSavable(m));
    if (!m_linkCards)
        return facts;
    const LinkCardFacts link = linkCardFacts(m);
    QVariantList links;
    for (qsizetype i = 0; i < link.shown.size(); ++i)
        links.append(QVariantMap { { u"text"_s, link.shown[i] }, { u"url"_s, link.shownUrls[i] } });
    const QString display = m_names.value(item.contact.id(), item.contact.nickname());
    QString thumb;
    // The preview image travels inside the text as base64, so no file is needed for it. Without a
    // preview, an image or any bytes in it, thumb is empty.
    if (m.linkPreview() && m.linkPreview()->image() && !m.linkPreview()->image()->isEmpty())
        thumb = u"data:image/*;base64,"_s + QString::fromLatin1(m.linkPreview()->image()->toBase64());
    // Inserting a map replaces keys already present, so "kind" becomes "link" here whatever kind
    // of media the message has.
    facts.insert(
        { { u"kind"_s, u"link"_s }, { u"linkTitle"_s, link.title }, { u"links"_s, links }, { u"more"_s, link.more },
            { u"firstLink"_s, link.firstLink }, { u"sender"_s, linkSenderLine(m, display, m_nowMs, m_zone) },
            { u"buildPreview"_s, offersBuildPreview(*m_state, m) }, { u"thumb"_s, thumb } });
    return facts;
}

} // namespace velkani
