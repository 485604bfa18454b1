#pragma once

// The recovery code page's logic behind RecoveryQrScreen.qml: the twelve
// words sealed under a fresh seven-word code key, opened again at once as a
// self-check before the code is shown, and remembered only as the time a
// code was made. The key words and the code live only in this page; leaving
// it drops them. A second code asks first, since the first stays valid.
// The page holds the window's capture protection while it lives.

#include "app/platform/screen_security.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class RecoveryQrController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A code was made on this device before: the warning and "Make ANOTHER code".
    Q_PROPERTY(bool madeBefore READ madeBefore NOTIFY changed)
    // "You already made a code on " and the date; empty without one.
    Q_PROPERTY(QString madeBeforeText READ madeBeforeText NOTIFY changed)
    Q_PROPERTY(bool made READ made NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // The four characters printed beside the code.
    Q_PROPERTY(QString checkCode READ checkCode NOTIFY changed)
    Q_PROPERTY(QStringList keyWords READ keyWords NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit RecoveryQrController(QObject* parent = nullptr);
    ~RecoveryQrController() override;

    // The local date of `ms` as day/month/year, two digits each but the year.
    static QString _dmy(qint64 ms);

    bool madeBefore() const;
    QString madeBeforeText() const;
    bool made() const { return !m_code.isEmpty() && !m_keyWords.isEmpty(); }
    QString code() const { return made() ? m_code : QString(); }
    QString checkCode() const;
    QStringList keyWords() const { return made() ? m_keyWords : QStringList(); }
    bool revealed() const { return m_revealed; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    // The big button: asks over `context` first when a code was made
    // before, then makes and checks the code.
    Q_INVOKABLE void create(QQuickItem* context);
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void copyCode(QQuickItem* context);
    Q_INVOKABLE void copyKey();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runCreate(QPointer<QQuickItem> context);
    QCoro::Task<> _generate();
    // The warning before a second code; whether the user went on.
    static QCoro::Task<bool> _confirmAnother(QQuickItem* context);

    std::unique_ptr<SecureScreenState> m_secure;
    QStringList m_keyWords;
    QString m_code;
    bool m_busy = false;
    QString m_error;
    bool m_revealed = false;
};

} // namespace velkani
