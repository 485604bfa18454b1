#pragma once

// The Focus list's logic: the collections the chat list's search keeps, as
// the model's rows, the empty sentence, and the collection actions of its
// menu: forward the contents, share or export the transcript, clear, delete.
// Rebuilt on every notification of the application state.

#include "app/screens/focus/focus_texts.h"

#include <QAbstractListModel>
#include <QQmlComponent>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class FocusListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The chat list's search text.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    // Why nothing shows, translated; empty while rows show.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        TitleRole,
        InitialsRole,
        SubtitleRole,
        HitRole,
        CountRole,
    };

    explicit FocusListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    int shownCount() const { return int(m_rows.size()); }
    QString emptyText() const;

    // Pushes the collection's conversation.
    Q_INVOKABLE void open(QQuickItem* from, const QString& contactId);
    // The menu sheet (`menu` closes with an action's key), then that action
    // while `from` is still there.
    Q_INVOKABLE void showMenu(QQuickItem* from, const QString& contactId, QQmlComponent* menu);
    // One action by its key: "forward", "share", "export", "clear" or
    // "delete"; any other does nothing.
    Q_INVOKABLE void runAction(QQuickItem* from, const QString& contactId, const QString& key);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_query;
    QList<FocusListRow> m_rows;
    bool m_anyCollection = false;
};

} // namespace velkani
