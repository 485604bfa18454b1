#pragma once

// How RestoreBackupScreen.qml is left once done: either way the offer to
// restore a backup is dropped, so the root no longer opens the screen at
// start; starting fresh after an identity restore also turns on the home
// screen's notice that the list starts empty.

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
    // "Continue to my chats" or "Done" after a backup came back; `finished` follows.
    Q_INVOKABLE void continueToChats();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> runFinish(bool fresh);

    bool m_busy = false;
};

} // namespace velkani
