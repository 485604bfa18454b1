#pragma once

// The lock screen's logic behind LockScreen.qml: the app PIN on the pad (with
// the limiter's lockout counted down once a second), or the recovery phrase,
// which "Forgot PIN?" leads to and which then asks for a new PIN. This host
// has no biometric check, so neither offers one. What is right, the lockout
// and the reopening of the store are the state's; the screen keeps view
// state only.

#include "lockout_ticker.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LockScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // ":" and the handle, or "Velkani" without one.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(bool hasAppPin READ hasAppPin NOTIFY changed)
    // The pad's dots: 6, or 4 for an older record.
    Q_PROPERTY(int digits READ digits NOTIFY changed)
    Q_PROPERTY(bool phraseMode READ phraseMode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The error line above the controls; in PIN mode the pad shows the error.
    Q_PROPERTY(bool errorLineShown READ errorLineShown NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(bool padEnabled READ padEnabled NOTIFY changed)
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY changed)
    // A change clears the pad's digits.
    Q_PROPERTY(int attempts READ attempts NOTIFY changed)
public:
    explicit LockScreenController(QObject* parent = nullptr);
    ~LockScreenController() override;

    QString title() const;
    QString initials() const;
    QString avatarPath() const;
    bool hasAppPin() const;
    int digits() const;
    bool phraseMode() const { return m_phraseMode; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool errorLineShown() const { return m_error && (m_phraseMode || !hasAppPin()); }
    QString hintText() const;
    bool padEnabled() const { return !m_checking && !unlocking() && lockoutMs() < 1; }
    bool unlocking() const;
    int attempts() const { return m_attempts; }

    // The first two characters, upper-cased, of the handle, else the account
    // id, else "V".
    static QString initialsOf(const std::optional<QString>& handle, const std::optional<QString>& accountId);

    // The pad's completion.
    Q_INVOKABLE void submitPin(const QString& digits);
    // "Forgot PIN?": the phrase, after which a new PIN is asked.
    Q_INVOKABLE void forgotPin();
    // "Use recovery phrase" and its way back, "Use Velkani PIN instead".
    Q_INVOKABLE void usePhrase(bool on);
    // "Unlock" in phrase mode, with the field's text.
    Q_INVOKABLE void submitPhrase(const QString& words);
    // The field's clear key.
    Q_INVOKABLE void clearError();

Q_SIGNALS:
    void changed();
    // The phrase was tried: the field empties.
    void phraseTried();

private:
    qint64 lockoutMs() const;
    void armTick();
    QCoro::Task<> tryPin(QString digits);
    QCoro::Task<> tryPhrase(QString words);

    bool m_fromForgot = false;
    bool m_phraseMode = false;
    bool m_checking = false;
    int m_attempts = 0;
    std::optional<QString> m_error;
    LockoutTicker m_ticker;
};

} // namespace velkani
