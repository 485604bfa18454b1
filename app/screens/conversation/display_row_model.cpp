/*
 * Serves message rows to a list view with the newest first: view row 0 is the last stored row, or
 * the typing row while one is shown. setMessages() replaces everything at once.
 */
#include "app/screens/conversation/display_row_model.h"

namespace velkani {

DisplayRowModel::DisplayRowModel(QObject* parent) : QAbstractListModel(parent)
{
}

int DisplayRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_typing ? 1 : 0);
}

QVariant DisplayRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // While typing shows, view row 0 gives -1, the typing row. With three stored rows, view row 1
    // then gives 0 and reads m_rows[2], the last.
    const int k = index.row() - (m_typing ? 1 : 0);
    if (k < 0)
        return role == KindRole ? QVariant(QStringLiteral("typing")) : QVariant();
    const DisplayRow& row = m_rows.at(m_rows.size() - 1 - k);
    switch (role) {
    case KindRole:
        return row.message.system() ? QStringLiteral("system") : QStringLiteral("message");
    case MessageIdRole:
        return row.message.id();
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
    // Rows and the typing flag change inside one reset, since rowCount() depends on both.
    beginResetModel();
    m_rows = MediaAlbum::rows(messages);
    m_typing = typing;
    endResetModel();
    Q_EMIT countChanged();
}

int DisplayRowModel::indexOfMessage(const QString&) const
{
    return -1;
}

} // namespace velkani
