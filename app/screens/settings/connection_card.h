#pragma once

// The Account hub's relay connection card: where this identity stands with
// the relay, "Test" over the relay's health check, the account id, the last
// registration error and, with the testing tools on, the relay URL and its
// prompt.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

enum class RelayStatus;

class ConnectionCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "danger", "success", "accent" or "muted".
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
    // The registration error, only while the status is error.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool testingTools READ testingTools NOTIFY changed)
    Q_PROPERTY(QString relayUrl READ relayUrl NOTIFY changed)
public:
    explicit ConnectionCardController(QObject* parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    QString statusText() const { return m_statusText; }
    QString statusTone() const { return m_statusTone; }
    QString accountId() const { return m_accountId; }
    QString errorText() const { return m_errorText; }
    bool testingTools() const { return m_testingTools; }
    QString relayUrl() const { return m_relayUrl; }

    struct StatusLine {
        QString text;
        QString tone;
        bool operator==(const StatusLine&) const = default;
    };
    static StatusLine statusLine(RelayStatus status, bool connectedMode, bool hasAccountId);

    // Asks the relay's health check and says what it answered.
    Q_INVOKABLE void test(QQuickItem* from);
    // The relay URL prompt; a confirmed text is stored trimmed.
    Q_INVOKABLE void editRelayUrl(QQuickItem* from);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> runTest(QPointer<QQuickItem> from);
    static QCoro::Task<> runEdit(QPointer<QQuickItem> from);

    QString m_subtitle;
    QString m_statusText;
    QString m_statusTone;
    QString m_accountId;
    QString m_errorText;
    bool m_testingTools = false;
    QString m_relayUrl;
};

} // namespace velkani
