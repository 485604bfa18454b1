#pragma once

// The PIN ask page's logic behind PinAskPage.qml: one request of the state
// for the account PIN, answered once. Choosing a new PIN takes it twice;
// confirming or restoring hands the digits on at once for the state to
// check. While the relay locks PIN tries the pad waits, counting down.

#include "app/state/account/pin_ask.h"
#include "app/util/clock.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velkani {

// The page's form of a request: {"kind", "message", "triesLeft", "lockedUntil"}.
QVariantMap pinAskForPage(const PinAsk& ask);
// The answer a page closed with ("typed" with the PIN, "forgot",
// "forgot_passkey"); none for a cancel.
std::optional<PinAnswer> pinAnswerNamed(const QString& answer, const QString& pin);

class PinAskController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the state asked: {"kind", "message", "triesLeft", "lockedUntil"}.
    Q_PROPERTY(QVariantMap ask READ ask WRITE setAsk NOTIFY changed)
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // A change clears the pad's digits.
    Q_PROPERTY(int attempts READ attempts NOTIFY changed)
public:
    explicit PinAskController(QObject* parent = nullptr);
    ~PinAskController() override;

    QVariantMap ask() const { return m_ask; }
    void setAsk(const QVariantMap& ask);
    bool choosing() const { return m_kind == u"choose"; }
    QString title() const;
    QString text() const;
    QString errorText() const;
    QString hintText() const;
    // Milliseconds until the relay takes PINs again; 0 when it does.
    qint64 lockMs() const;
    bool locked() const { return lockMs() >= 1; }
    int attempts() const { return m_attempts; }

    // The pad's six digits.
    Q_INVOKABLE void typed(const QString& digits);

Q_SIGNALS:
    void changed();
    // The page closes with this answer: "typed" (with the PIN).
    void answered(const QString& answer, const QString& pin);

private:
    void tick();

    QVariantMap m_ask;
    QString m_kind;
    std::optional<QString> m_error;
    std::optional<QString> m_first;
    int m_attempts = 0;
    std::unique_ptr<ScheduledCall> m_ticker;
};

} // namespace velkani
