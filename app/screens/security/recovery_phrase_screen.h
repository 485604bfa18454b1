#pragma once

// The recovery phrase page's logic behind RecoveryPhraseScreen.qml: the
// account's twelve words, hidden until revealed, the "saved" tick that
// works only once they were shown, and "Done", which clears the mark that
// the phrase is not confirmed yet. The page holds the window's capture
// protection while it lives. `RecoveryPhrase.openRecoveryPhrase` is the way
// in: this desktop has no local authentication to ask first.

#include "app/platform/screen_security.h"

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class RecoveryPhrase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Pushes the page on the root navigator above `context`; nothing when
    // there is none.
    Q_INVOKABLE void openRecoveryPhrase(QQuickItem* context);
};

class RecoveryPhraseController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList words READ words NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
public:
    explicit RecoveryPhraseController(QObject* parent = nullptr);
    ~RecoveryPhraseController() override;

    QStringList words() const;
    bool revealed() const { return m_revealed; }
    bool saved() const { return m_saved; }

    Q_INVOKABLE void reveal();
    // The tick: inert until the words were shown.
    Q_INVOKABLE void toggleSaved();
    // "Done": clears the phrase-pending mark, then `finished`.
    Q_INVOKABLE void done();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> runDone();

    std::unique_ptr<SecureScreenState> m_secure;
    bool m_revealed = false;
    bool m_saved = false;
};

} // namespace velkani
