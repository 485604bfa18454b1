#include "app/screens/data/data_rows_model.h"

#include "app/data/velkani_storage.h"
#include "app/screens/data/data_row_facts.h"
#include "app/state/app_state.h"
#include "app/util/clock.h"

#include <QFileInfo>

#include <algorithm>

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
    default:
        return u"link"_s;
    }
}

QString posterOf(const Message& m)
{
    if (m.mediaKind() != MediaKind::video || !m.mediaPath())
        return {};
    const QString poster = VelkaniStorage::posterPathFor(*m.mediaPath());
    return QFileInfo::exists(poster) ? poster : QString();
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
        { CountRole, "count" }, { AllPickedRole, "allPicked" }, { ItemsRole, "items" } };
}

QVariant DataRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    const HubGroup& group = m_groups[row.group];
    switch (role) {
    case KindRole:
        return row.first < 0 ? u"heading"_s : (m_tiles ? u"tiles"_s : u"item"_s);
    case GroupRole:
        return row.group;
    case LabelRole:
        if (group.contact && m_state)
            return m_names.value(group.contact->id(), group.contact->nickname());
        return group.label;
    case ContactIdRole:
        return group.contact ? group.contact->id() : QString();
    case CountRole:
        return int(group.items.size());
    case AllPickedRole:
        return std::all_of(group.items.begin(), group.items.end(),
            [this](const HubItem& item) { return m_picked.contains(item.message.id()); });
    case ItemsRole: {
        QVariantList items;
        for (int i = row.first; i >= 0 && i < row.first + row.count; ++i)
            items.append(factsOf(group.items[i]));
        return items;
    }
    default:
        return {};
    }
}

void DataRowsModel::rebuild(
    AppState* state, const DataHubController& hub, QHash<QString, QString> names, bool tiles, bool linkCards)
{
    beginResetModel();
    m_state = state;
    m_tiles = tiles;
    m_linkCards = linkCards;
    m_nowMs = Clock::instance().nowMs();
    m_groups = hub.groups(m_nowMs, m_zone);
    m_picked = hub.picked();
    m_names = std::move(names);
    m_rows.clear();
    const int step = tiles ? kTilesPerRow : 1;
    for (int g = 0; g < m_groups.size(); ++g) {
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
    if (group < 0 || group >= m_groups.size())
        return ids;
    for (const HubItem& item : m_groups[group].items)
        ids.append(item.message.id());
    return ids;
}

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
    for (const HubGroup& group : m_groups)
        items.append(group.items);
    return items;
}

QVariantMap DataRowsModel::factsOf(const HubItem& item) const
{
    const Message& m = item.message;
    const DocGlyphFace glyph = docGlyphFor(m.contentType(), m.mediaName());
    QVariantMap facts { { u"id"_s, m.id() }, { u"contactId"_s, item.contact.id() },
        { u"kind"_s, kindName(m.mediaKind()) }, { u"picked"_s, m_picked.contains(m.id()) },
        { u"title"_s, m.mediaName().value_or(u"Shared item"_s) },
        { u"voiceTitle"_s, m.mediaName().value_or(u"Voice note"_s) },
        { u"subtitle"_s, dataSubtitle(item, m_nowMs, m_zone) }, { u"mediaPath"_s, m.mediaPath().value_or(QString()) },
        { u"mediaKey"_s, m.mediaKey().value_or(QString()) }, { u"posterPath"_s, posterOf(m) },
        { u"glyph"_s, docGlyphName(glyph.glyph) }, { u"glyphLabel"_s, glyph.label },
        { u"dateLine"_s, voiceDateLine(m.t(), m_zone) },
        { u"sizeText"_s, m.mediaSize() ? dataSizeText(*m.mediaSize()) : QString() } };
    if (!m_state)
        return facts;
    facts.insert(u"canForward"_s, m_state->canForward(m));
    facts.insert(u"savable"_s, m_state->isSavable(m));
    if (!m_linkCards)
        return facts;
    const LinkCardFacts link = linkCardFacts(m);
    QVariantList links;
    for (qsizetype i = 0; i < link.shown.size(); ++i)
        links.append(QVariantMap { { u"text"_s, link.shown[i] }, { u"url"_s, link.shownUrls[i] } });
    const QString display = m_names.value(item.contact.id(), item.contact.nickname());
    QString thumb;
    if (m.linkPreview() && m.linkPreview()->image() && !m.linkPreview()->image()->isEmpty())
        thumb = u"data:image/*;base64,"_s + QString::fromLatin1(m.linkPreview()->image()->toBase64());
    facts.insert(
        { { u"kind"_s, u"link"_s }, { u"linkTitle"_s, link.title }, { u"links"_s, links }, { u"more"_s, link.more },
            { u"firstLink"_s, link.firstLink }, { u"sender"_s, linkSenderLine(m, display, m_nowMs, m_zone) },
            { u"buildPreview"_s, offersBuildPreview(*m_state, m) }, { u"thumb"_s, thumb } });
    return facts;
}

} // namespace velkani
