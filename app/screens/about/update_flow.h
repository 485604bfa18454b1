#pragma once

// The About hub's "Check for updates": asks the update gate for a check now
// and says the outcome in a notice. A newer build found says nothing here:
// the update service's change brings the update layer and the dots.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class UpdateFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The manual check; its notice shows over `context` while it is shown.
    Q_INVOKABLE static void run(QQuickItem* context);
    static QCoro::Task<> check(QPointer<QQuickItem> context);

    // The host name of the maker's web origin, as the update texts name it.
    static QString originHost();
};

} // namespace velkani
