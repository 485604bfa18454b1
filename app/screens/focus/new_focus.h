#pragma once

// The New Focus page's logic: the name's error, the busy flag, the creation
// (refusing a blank name, the reserved word and a name another collection
// has, in any letter case) and the existing collections by name, each of
// which, like the new one, replaces the page with its conversation.

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velkani {

class NewFocusController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The name field's text as typed; a change clears the error.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // The refusal under the field, translated; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int collectionCount READ collectionCount NOTIFY changed)
public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        TitleRole,
        CountRole,
    };

    explicit NewFocusController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& error() const { return m_error; }
    bool busy() const { return m_busy; }
    int collectionCount() const { return int(m_rows.size()); }

    // Creates the collection and replaces `page` with its conversation;
    // nothing while busy.
    Q_INVOKABLE void create(QQuickItem* page);
    // Replaces `page` with the collection's conversation.
    Q_INVOKABLE void open(QQuickItem* page, const QString& contactId);

Q_SIGNALS:
    void changed();

private:
    struct Row {
        QString contactId;
        QString title;
        QString sortKey;
        int count = 0;
    };

    void rebuild();
    void setError(QString error);
    QCoro::Task<> run(QPointer<QQuickItem> page, QString name);

    QString m_name;
    QString m_error;
    bool m_busy = false;
    std::vector<Row> m_rows;
};

} // namespace velkani
