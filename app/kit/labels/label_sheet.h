#pragma once

// The label sheet's logic for one message of a conversation: the label
// vocabulary with the message's own labels marked, adding a typed label and
// toggling one. Every change is stored at once through the state, which
// refuses a view-once or deleted message; the sheet follows the state and
// redraws after each change.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class LabelSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // Every label in use, in plain text order.
    Q_PROPERTY(QStringList vocabulary READ vocabulary NOTIFY changed)
    // The message's labels, in the order they were added.
    Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
public:
    explicit LabelSheetController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QStringList& vocabulary() const { return m_vocabulary; }
    const QStringList& labels() const { return m_labels; }

    // Adds the typed text as a label; false (the field keeps its text) when
    // it normalises to nothing. A label the message carries only clears.
    Q_INVOKABLE bool add(const QString& typed);
    // Removes the label from the message when it carries it, else adds it.
    Q_INVOKABLE void toggle(const QString& label);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    // The message's labels as the state holds them now.
    QStringList current() const;
    QCoro::Task<> store(QStringList labels);

    QString m_contactId;
    QString m_messageId;
    QStringList m_vocabulary;
    QStringList m_labels;
};

} // namespace velkani
