#pragma once

// MessageInfoController: what the info sheet and the group receipts page
// show for one message, worked out again on every state notification so a
// receipt that arrives while it is open moves its member at once.

#include "app/screens/conversation/actions/message_info.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class MessageInfoController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    // The user's own message in a group (not a Focus chat): the receipts page.
    Q_PROPERTY(bool groupPage READ groupPage NOTIFY changed)
    // The sheet's rows: { key, label, value, muted } in order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The page: the card, the filter and the shown bucket's members.
    Q_PROPERTY(QString sentText READ sentText NOTIFY changed)
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(QString groupLine READ groupLine NOTIFY changed)
    // Members per bucket, in the order pending, delivered, seen.
    Q_PROPERTY(QVariantList counts READ counts NOTIFY changed)
    // The selected bucket, else the first with someone in it (0 … 2).
    Q_PROPERTY(int shownBucket READ shownBucket NOTIFY changed)
    Q_PROPERTY(QString shownBucketName READ shownBucketName NOTIFY changed)
    // { id, label, initials, avatarPath } of the shown bucket.
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    Q_PROPERTY(QString emptyNote READ emptyNote NOTIFY changed)
public:
    explicit MessageInfoController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);

    bool known() const { return message() != nullptr; }
    bool groupPage() const;
    QVariantList rows() const;
    QString sentText() const;
    QString preview() const;
    QString groupLine() const;
    QVariantList counts() const;
    int shownBucket() const;
    QString shownBucketName() const;
    QVariantList members() const;
    QString emptyNote() const;

    Q_INVOKABLE void selectBucket(int bucket);

Q_SIGNALS:
    void changed();

private:
    void rebuild() { Q_EMIT changed(); }
    AppState* state() const;
    const Message* message() const;
    // The group's members but the user, in the group's order.
    QStringList otherMembers() const;
    std::map<ReceiptBucket, QStringList> bucketsOf(const Message& m) const;
    // The selected bucket, else the first of `buckets` with someone in it.
    int shownBucketOf(const std::map<ReceiptBucket, QStringList>& buckets) const;

    QString m_contactId;
    QString m_messageId;
    int m_selected = -1;
};

} // namespace velkani
