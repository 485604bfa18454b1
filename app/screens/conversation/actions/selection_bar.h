#pragma once

// SelectionController: the picked rows of one conversation and the actions
// of its selection bar (forward, share, copy, report, delete for me). A row
// is picked by its message id; an album row by its first member's, standing
// for the whole album. Ids that no longer name a loaded message drop out on
// every notification.

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;
class Message;

class SelectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // The screen's picks (its rows' head message ids).
    Q_PROPERTY(QStringList pickedIds READ pickedIds WRITE setPickedIds NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    // "<n> selected", translated.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool reportShown READ reportShown NOTIFY changed)
public:
    explicit SelectionController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QStringList& pickedIds() const { return m_picked; }
    void setPickedIds(const QStringList& ids);
    int count() const { return int(m_picked.size()); }
    bool selecting() const { return !m_picked.isEmpty(); }
    QString countText() const;
    bool reportShown() const { return m_reportShown; }

    Q_INVOKABLE bool isPicked(const QString& messageId) const { return m_picked.contains(messageId); }
    Q_INVOKABLE void toggle(const QString& messageId);
    Q_INVOKABLE void clear();

    // Each shows its refusal or result over `page`.
    Q_INVOKABLE void forwardPicked(QQuickItem* page);
    Q_INVOKABLE void copyPicked(QQuickItem* page);
    Q_INVOKABLE void sharePicked(QQuickItem* page);
    Q_INVOKABLE void deletePicked(QQuickItem* page);
    // In a group with several senders among the picks, `member` is the one
    // chosen from reportSenders(); empty otherwise.
    Q_INVOKABLE void reportPicked(QQuickItem* page, const QString& member = {});
    // {id, label} of the other senders of the picked messages, in order of
    // first appearance; empty outside groups.
    Q_INVOKABLE QVariantList reportSenders() const;

Q_SIGNALS:
    void changed();
    // The picks were emptied here (an action or "Cancel"): the screen ends
    // its selection too.
    void cleared();
    // Several senders: the screen asks which one is reported.
    void reportMemberNeeded();

private:
    void rebuild();
    // The picked rows oldest first, each as its members (album order).
    QList<QList<Message>> pickedRows() const;
    const Conversation* conversation() const;
    void snack(QQuickItem* page, const QString& text, const QString& kind = QStringLiteral("info")) const;

    QString m_contactId;
    QStringList m_picked;
    bool m_reportShown = true;
};

} // namespace velkani
