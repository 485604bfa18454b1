#pragma once

// The Focus picker's logic: the Focus collections to file one message of a
// conversation into, and the filing itself with the message's author label,
// author account and source chat; or a new collection made through the
// kit's prompt and filed into at once. Filing happens once: the first tap
// turns the picker busy and every later tap finds it so.

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velkani {

class FocusPickerController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The conversation and its message being filed.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int collectionCount READ collectionCount NOTIFY changed)
public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        TitleRole,
        InitialsRole,
    };

    explicit FocusPickerController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    bool busy() const { return m_busy; }
    int collectionCount() const { return int(m_rows.size()); }

    // Files the message into the collection; nothing while busy. The notice
    // shows over `picker`'s window after `closeRequested`.
    Q_INVOKABLE void file(QQuickItem* picker, const QString& focusId);
    // Asks for a name, creates the collection and files into it.
    Q_INVOKABLE void createAndFile(QQuickItem* picker);

Q_SIGNALS:
    void changed();
    // The picker is done and closes itself.
    void closeRequested();

private:
    struct Row {
        QString contactId;
        QString title;
        QString initials;
    };

    void rebuild();
    QCoro::Task<> fileInto(QPointer<QQuickItem> picker, QString focusId);
    QCoro::Task<> create(QPointer<QQuickItem> picker);

    QString m_contactId;
    QString m_messageId;
    bool m_busy = false;
    std::vector<Row> m_rows;
};

} // namespace velkani
