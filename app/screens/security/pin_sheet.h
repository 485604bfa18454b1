#pragma once

// A sheet that asks for a PIN and checks it with what its caller supplies:
// it stays open while the check answers a sentence, counts a lockout down
// once a second when the caller names one, and closes only when the check
// accepts the digits.

#include "lockout_ticker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

// The error sentence for the typed digits, or none when they are accepted.
using PinCheck = std::function<QCoro::Task<std::optional<QString>>(QString)>;

struct PinSheetOptions {
    int length = 6;
    // Milliseconds left in a lockout (0 when none); without it there is none.
    std::function<qint64()> lockoutMs;
    QString message;
};

class PinSheetBody : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int length READ length NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(bool padEnabled READ padEnabled NOTIFY changed)
    // A change clears the pad's digits.
    Q_PROPERTY(int attempts READ attempts NOTIFY changed)
public:
    explicit PinSheetBody(QObject* parent = nullptr);
    ~PinSheetBody() override;

    void setUp(PinCheck check, PinSheetOptions options);

    QString message() const { return m_options.message; }
    int length() const { return m_options.length; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString hintText() const;
    bool padEnabled() const { return !m_busy && lockoutMs() < 1; }
    int attempts() const { return m_attempts; }

    // The pad's completion.
    Q_INVOKABLE void submit(const QString& digits);

Q_SIGNALS:
    void changed();
    // The check took the digits: the sheet closes with true.
    void accepted();

private:
    qint64 lockoutMs() const { return m_options.lockoutMs ? m_options.lockoutMs() : 0; }
    void armTick();
    static QCoro::Task<> run(QPointer<PinSheetBody> self, PinCheck check, QString digits);

    PinCheck m_check;
    PinSheetOptions m_options;
    bool m_busy = false;
    int m_attempts = 0;
    std::optional<QString> m_error;
    LockoutTicker m_ticker;
};

// Opens the sheet over the window of `context`; true only when the check
// accepted a PIN, false when the sheet was dismissed.
QCoro::Task<bool> showPinSheet(QQuickItem* context, PinCheck check, QString title, PinSheetOptions options = {});

} // namespace velkani
