/*
 * Turns a window of time-ordered messages into list rows and tells the view about the smallest set
 * of changes it can. New messages and window moves all end in apply, which compares row keys, then
 * either resets the model or removes, inserts and updates in place. Rows are stored oldest first
 * while the view counts from the newest, so positions are converted at the boundary, with one
 * extra item in front while typing is shown. The id index is rebuilt last, and jumps look rows up
 * through it.
 */
#include "app/screens/conversation/list/display_row_model.h"

#include <algorithm>

namespace velkani {

namespace {

QStringList memberIdsOf(const DisplayRow& row)
{
    QStringList ids;
    if (row.members) {
        for (const Message& m : *row.members)
            ids.append(m.id());
    }
    return ids;
}

// What the delegates read from a row; a row whose facts differ is redrawn.
bool sameFacts(const DisplayRow& a, const DisplayRow& b)
{
    return a.message.id() == b.message.id() && a.message.system() == b.message.system()
        && a.message.mine() == b.message.mine() && a.albumSize == b.albumSize && memberIdsOf(a) == memberIdsOf(b);
}

QStringList keysOf(const QList<DisplayRow>& rows)
{
    QStringList keys;
    keys.reserve(rows.size());
    for (const DisplayRow& row : rows)
        keys.append(DisplayRowModel::rowKeyOf(row));
    return keys;
}

} // namespace

DisplayRowModel::DisplayRowModel(QObject* parent) : QAbstractListModel(parent)
{
}

QString DisplayRowModel::rowKeyOf(const DisplayRow& row)
{
    // The prefix keeps an album's key from being taken for a message id with the same text.
    return row.albumKey ? QStringLiteral("album:") + *row.albumKey : row.message.id();
}

int DisplayRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + offset();
}

int DisplayRowModel::listIndexOf(qsizetype timeIndex) const
{
    // With 5 rows and the typing item shown, the newest (time 4) is at index 1 and the oldest
    // (time 0) at 5.
    return offset() + int(m_rows.size() - 1 - timeIndex);
}

QVariant DisplayRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Counts back from the newest row; −1 is the typing item, which has no stored row behind it.
    const int k = index.row() - offset();
    if (k < 0) {
        if (role == KindRole)
            return QStringLiteral("typing");
        if (role == RowKeyRole)
            return QStringLiteral("typing");
        return role == MemberIdsRole ? QVariant(QStringList()) : QVariant();
    }
    const DisplayRow& row = m_rows.at(m_rows.size() - 1 - k);
    switch (role) {
    case KindRole:
        return row.message.system() ? QStringLiteral("system") : QStringLiteral("message");
    case MessageIdRole:
        return row.message.id();
    case AlbumKeyRole:
        return row.albumKey.value_or(QString());
    case RowKeyRole:
        return rowKeyOf(row);
    case MemberIdsRole:
        return memberIdsOf(row);
    case AlbumSizeRole:
        return int(row.albumSize);
    case MineRole:
        return row.message.mine();
    default:
        return {};
    }
}

QHash<int, QByteArray> DisplayRowModel::roleNames() const
{
    return { { KindRole, "kind" }, { MessageIdRole, "messageId" }, { AlbumKeyRole, "albumKey" },
        { RowKeyRole, "rowKey" }, { MemberIdsRole, "memberIds" }, { AlbumSizeRole, "albumSize" },
        { MineRole, "mine" } };
}

void DisplayRowModel::setMessages(const QList<Message>& messages, bool typing)
{
    apply(messages, typing);
}

bool DisplayRowModel::showOlder(const QList<Message>& messages)
{
    if (!m_window.older(messages))
        return false;
    apply(messages, m_typing);
    return true;
}

bool DisplayRowModel::showNewer(const QList<Message>& messages)
{
    if (!m_window.newer(messages))
        return false;
    apply(messages, m_typing);
    return true;
}

bool DisplayRowModel::showNewest(const QList<Message>& messages)
{
    if (!m_window.newest(messages))
        return false;
    apply(messages, m_typing);
    return true;
}

bool DisplayRowModel::showAround(const QList<Message>& messages, const QString& id)
{
    // Either id matches, and the position found is in the full message list, not in the current
    // rows.
    const auto found = std::find_if(
        messages.begin(), messages.end(), [&](const Message& m) { return m.id() == id || m.wireId() == id; });
    if (found == messages.end())
        return false;
    m_window.around(messages, found - messages.begin());
    apply(messages, m_typing);
    return true;
}

void DisplayRowModel::apply(const QList<Message>& messages, bool typing)
{
    const int countBefore = rowCount();
    const bool typingBefore = m_typing;
    const RowWindow::Span span = m_window.span(messages);
    QList<DisplayRow> next = MediaAlbum::rows(messages.sliced(span.first, span.size()));
    const QStringList nextKeys = keysOf(next);
    const QSet<QString> nextSet(nextKeys.begin(), nextKeys.end());
    const QStringList oldKeys = keysOf(m_rows);

    // Rows that stay must keep their order for inserts and removals to
    // express the change; otherwise (another message order) start afresh.
    QStringList staying;
    for (const QString& key : oldKeys) {
        if (nextSet.contains(key))
            staying.append(key);
    }
    const QSet<QString> oldSet(oldKeys.begin(), oldKeys.end());
    QStringList kept;
    for (const QString& key : nextKeys) {
        if (oldSet.contains(key))
            kept.append(key);
    }
    // Both lists hold the shared keys, each in its own order. Old a, b, c against new b, a, d
    // gives a, b and b, a, so the model resets. With no shared keys both are empty and equal, and
    // the rows are swapped by removals and inserts.
    if (m_rows.isEmpty() || staying != kept) {
        beginResetModel();
        m_rows = std::move(next);
        // Set inside the reset, because rowCount includes the typing item.
        m_typing = typing;
        endResetModel();
    } else {
        // Removal comes first, so that each old row still left also appears in the new list, in
        // the same order, as the merge needs. Typing changes last, because the index sums of both
        // earlier steps use the offset still in force.
        removeGone(nextSet);
        insertAndUpdate(next);
        setTyping(typing);
    }
    indexIds();
    // The flag is compared too: a typing item that appears as one row leaves keeps the count equal
    // but must still notify.
    if (rowCount() != countBefore || m_typing != typingBefore)
        Q_EMIT countChanged();
}

void DisplayRowModel::removeGone(const QSet<QString>& nextKeys)
{
    // From the newest end down, one model change per run of gone rows.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (nextKeys.contains(rowKeyOf(m_rows.at(i)))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextKeys.contains(rowKeyOf(m_rows.at(first - 1))))
            --first;
        // The newer end of the run has the smaller list index. Of 5 rows without typing, times 1
        // to 2 are list rows 2 to 3.
        beginRemoveRows({}, listIndexOf(i), listIndexOf(first));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        // Everything before the run kept its position, so the walk goes on from there.
        i = first - 1;
    }
}

void DisplayRowModel::insertAndUpdate(const QList<DisplayRow>& next)
{
    qsizetype j = 0;
    qsizetype i = 0;
    while (i < next.size()) {
        if (j < m_rows.size() && rowKeyOf(m_rows.at(j)) == rowKeyOf(next.at(i))) {
            const bool redraw = !sameFacts(m_rows.at(j), next.at(i));
            // Stored even when nothing is redrawn, so the row holds the current message.
            m_rows[j] = next.at(i);
            if (redraw) {
                const QModelIndex at = index(listIndexOf(j));
                Q_EMIT dataChanged(at, at);
            }
            ++i;
            ++j;
            continue;
        }
        // A run of new rows before the next kept one goes in with one change.
        qsizetype end = i + 1;
        // An empty key means no old row is left, so all remaining new rows form one run.
        const QString keptKey = j < m_rows.size() ? rowKeyOf(m_rows.at(j)) : QString();
        while (end < next.size() && (keptKey.isEmpty() || rowKeyOf(next.at(end)) != keptKey))
            ++end;
        const int count = int(end - i);
        // Inserting at time position j puts the run just above the newer rows.
        const int last = offset() + int(m_rows.size() - j) + count - 1;
        // With rows A, B, C and no typing, two rows inserted after A have j = 1, so last = 2 + 2 −
        // 1 = 3 and they take list rows 2 to 3, between B and A.
        beginInsertRows({}, last - count + 1, last);
        m_rows = m_rows.first(j) + next.sliced(i, count) + m_rows.sliced(j);
        endInsertRows();
        i = end;
        j += count;
    }
}

void DisplayRowModel::setTyping(bool typing)
{
    if (typing == m_typing)
        return;
    if (typing) {
        beginInsertRows({}, 0, 0);
        // Flipped between begin and end, since this flag alone adds the item to rowCount.
        m_typing = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        m_typing = false;
        endRemoveRows();
    }
}

void DisplayRowModel::indexIds()
{
    // Stores time positions, not list indexes, so the typing offset is applied at lookup. Local
    // and wire ids share one map, and each album member points to its album's row.
    m_rowOfId.clear();
    const auto note = [this](const Message& m, qsizetype at) {
        m_rowOfId.insert(m.id(), at);
        if (m.wireId())
            m_rowOfId.insert(*m.wireId(), at);
    };
    for (qsizetype t = 0; t < m_rows.size(); ++t) {
        const DisplayRow& row = m_rows.at(t);
        note(row.message, t);
        if (row.members) {
            for (const Message& m : *row.members)
                note(m, t);
        }
    }
}

int DisplayRowModel::indexOfMessage(const QString& id) const
{
    const auto found = m_rowOfId.constFind(id);
    return found == m_rowOfId.constEnd() ? -1 : listIndexOf(*found);
}

} // namespace velkani
