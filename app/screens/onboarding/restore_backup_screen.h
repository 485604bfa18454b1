#pragma once

// The restore-backup screen's logic after an identity restore, behind
// RestoreBackupScreen.qml: either way the offer to restore a backup is
// dropped; starting fresh also turns on the home screen's notice that the
// list starts empty.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class RestoreBackupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    // "Start fresh" once confirmed; `finished` when the home may show.
    Q_INVOKABLE void startFresh();
    // "Continue to my chats" after a backup came back; `finished` follows.
    Q_INVOKABLE void continueToChats();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> runFinish(bool fresh);

    bool m_busy = false;
};

} // namespace velkani
