#pragma once

// The held cover's logic behind HeldCover.qml: this device is cut off from
// the account, blocked from another of its devices (nothing to do) or
// reported lost and erasing itself at a time (the report can be cancelled).
// The blocked texts win when both hold.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class HeldCoverController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit HeldCoverController(QObject* parent = nullptr);

    bool blocked() const;
    QString title() const;
    QString text() const;

    // "Cancel the report", over `context`.
    Q_INVOKABLE void cancelReport(QQuickItem* context);

Q_SIGNALS:
    void changed();
};

} // namespace velkani
