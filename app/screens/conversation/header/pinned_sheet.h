#pragma once

// PinnedSheetModel: the "Pinned in this chat" sheet's cards, read from the
// state on every notification: the chat's pinned loaded messages, newest
// first, each with its one-line preview and "who · time"; and the unpin.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class PinnedSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // {id, preview, byline} per card.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
public:
    explicit PinnedSheetModel(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QVariantList& cards() const { return m_cards; }

    // Removes the pin of the card's message.
    Q_INVOKABLE void unpin(const QString& messageId);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_contactId;
    QVariantList m_cards;
};

} // namespace velkani
