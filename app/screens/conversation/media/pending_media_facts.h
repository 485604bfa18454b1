#pragma once

// PendingMediaFacts: the placeholder a media body shows while the message's
// file is not on this device: held back on a metered link (with its size
// and "Tap to download"), gone from the relay ("Unavailable", "Tap to
// retry"), or still on its way (a spinner). A tap on the first two asks the
// state to fetch the file.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class PendingMediaFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
    // "held", "gone" or "loading".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // The file's size for the held placeholder; empty when unknown or 0.
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
public:
    explicit PendingMediaFacts(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QString& phase() const { return m_phase; }
    const QString& sizeText() const { return m_sizeText; }

    // Fetches the file when it is held back or gone; nothing while loading.
    Q_INVOKABLE void fetch();

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void rebuild();

    QString m_contactId;
    QString m_messageId;
    QString m_phase = QStringLiteral("loading");
    QString m_sizeText;
};

} // namespace velkani
