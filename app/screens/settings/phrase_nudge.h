#pragma once

// The chat list's recovery-words nudge: closing it for good.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class PhraseNudge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The state stores the nudge-off flag and notifies; the card then goes.
    Q_INVOKABLE void dismiss();

private:
    static QCoro::Task<> dismissing();
};

} // namespace velkani
