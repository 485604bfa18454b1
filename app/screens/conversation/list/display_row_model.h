#pragma once

// DisplayRowModel: the message list's rows of one conversation, newest at
// index 0 (the list runs bottom to top), with the typing bubble as item 0
// while the peer types. The rows cover the loaded messages in its window
// (row_window.h), a few pages around where the user reads; moving the
// window takes the new rows in and lets the far ones go, each as one
// change. Rows come from MediaAlbum::rows: an album is one row at its
// first member's place. Keeps the maps from message id and
// album key to the row and from every album member to its album row, so a
// jump finds a row by any id it shows.

#include "app/models/media_album.h"
#include "app/screens/conversation/list/row_window.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class DisplayRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation controller")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // Whether item 0 is the typing bubble.
    Q_PROPERTY(bool typingShown READ typingShown NOTIFY countChanged)
public:
    enum Role {
        // "typing", "system" or "message".
        KindRole = Qt::UserRole + 1,
        // The head message's local id; empty for the typing item.
        MessageIdRole,
        // The album's key; empty for a single message.
        AlbumKeyRole,
        // Stable across rebuilds: the message id, or "album:" and the album key.
        RowKeyRole,
        // The album members' local ids in album order; empty for a single message.
        MemberIdsRole,
        AlbumSizeRole,
        MineRole,
    };
    Q_ENUM(Role)

    explicit DisplayRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows (the window over the conversation's messages in
    // time order) and the typing flag, with the least model changes that
    // keep delegates alive.
    void setMessages(const QList<Message>& messages, bool typing);
    // Moves the window over the same messages (RowWindow's moves) and
    // rebuilds; false when the rows stayed.
    bool showOlder(const QList<Message>& messages);
    bool showNewer(const QList<Message>& messages);
    bool showNewest(const QList<Message>& messages);
    // The window around the message of that wire or local id; false when
    // no loaded message has it.
    bool showAround(const QList<Message>& messages, const QString& id);
    const RowWindow& window() const { return m_window; }
    // Another conversation: the next rows start live.
    void resetWindow() { m_window = {}; }
    bool typingShown() const { return m_typing; }
    // The time-ordered rows of the last build.
    const QList<DisplayRow>& rows() const { return m_rows; }
    // The list index of the row showing a message of that wire or local id
    // (album members find their album row); -1 when none does.
    Q_INVOKABLE int indexOfMessage(const QString& id) const;

    // The list index of the row at time-order position `timeIndex`.
    int listIndexOf(qsizetype timeIndex) const;
    static QString rowKeyOf(const DisplayRow& row);

Q_SIGNALS:
    void countChanged();

private:
    void removeGone(const QSet<QString>& nextKeys);
    void insertAndUpdate(const QList<DisplayRow>& next);
    void setTyping(bool typing);
    void indexIds();
    int offset() const { return m_typing ? 1 : 0; }

    void apply(const QList<Message>& messages, bool typing);

    RowWindow m_window;
    QList<DisplayRow> m_rows;
    bool m_typing = false;
    // Every wire and local id a row shows to the row's time-order position.
    QHash<QString, qsizetype> m_rowOfId;
};

} // namespace velkani
