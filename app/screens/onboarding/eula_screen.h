#pragma once

// The terms screen's logic behind EulaScreen.qml: the sixth term's text from
// the build settings, "Accept & Continue" (quick start shown busy for at
// least 700 ms and given up on after 25 s), the welcome-back gate, and the
// rows of the "I already use Velkani" sheet.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class EulaController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The sentence of the last failed start; empty when none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool freshStartNotice READ freshStartNotice NOTIFY changed)
    // At least one account is remembered here: the sheet's third row shows.
    Q_PROPERTY(bool hasRememberedAccounts READ hasRememberedAccounts NOTIFY changed)
    Q_PROPERTY(QString openCoreText READ openCoreText CONSTANT)
public:
    static constexpr std::chrono::milliseconds kMinimumBusy { 700 };
    static constexpr std::chrono::milliseconds kStartLimit { 25'000 };
    static inline const QString kTimedOut = QStringLiteral(
        "Key generation did not finish. This is usually secure storage refusing to open on this device.");

    explicit EulaController(QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool freshStartNotice() const;
    bool hasRememberedAccounts() const;
    // The sixth term: the licence, and the source's address when one is set.
    static QString openCoreText(const QString& licence, const QString& sourceUrl);
    static QString openCoreText();

    // "Accept & Continue" in the first-run mode, and the error view's retry.
    Q_INVOKABLE void go();
    Q_INVOKABLE void dismissFreshStartNotice();
    // The sheet's restore and link rows: the terms count as accepted.
    Q_INVOKABLE void acceptEula();
    // The sheet's third row: this installation signs out to its account chooser.
    Q_INVOKABLE void signInToRemembered();

Q_SIGNALS:
    void changed();
    // Onboarding completed: the screen gives way to the home screen.
    void started();

private:
    QCoro::Task<> runGo();
    QCoro::Task<> runSignIn();

    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace velkani
