#pragma once

// The PIN set-up gate's logic behind PinSetupGate.qml: choosing the one
// six-digit PIN (typed twice) that opens the app and protects the account,
// or confirming the account's PIN set on another device, with "Not now"
// offered when the connection or the device's age is why it failed.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PinSetupGateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool offerLater READ offerLater NOTIFY changed)
    // A change clears the pad's digits.
    Q_PROPERTY(int attempts READ attempts NOTIFY changed)
public:
    static inline const QString kMismatch = QStringLiteral("The two didn\u2019t match. Choose it again.");

    explicit PinSetupGateController(QObject* parent = nullptr);

    bool choosing() const;
    QString title() const;
    QString text() const;
    QString errorText() const { return m_error.value_or(QString()); }
    bool busy() const { return m_busy; }
    bool offerLater() const { return m_offerLater; }
    int attempts() const { return m_attempts; }

    // The success notice for a change the account takes after `queuedS` seconds (0: at once).
    static QString savedText(qint64 queuedS);

    // The pad's six digits; notices go over the window of `from`.
    Q_INVOKABLE void typed(QQuickItem* from, const QString& digits);
    // "Forgot PIN? Choose a new one here".
    Q_INVOKABLE void chooseInstead();
    // "Not now": the state stops asking in this run.
    Q_INVOKABLE void notNow();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> save(QPointer<QQuickItem> messenger, QString digits, bool choose);

    std::optional<QString> m_first;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_offerLater = false;
    bool m_chooseInstead = false;
    int m_attempts = 0;
};

} // namespace velkani
