#pragma once

// The pill of a minimised group call: "::" + the group's name + " · " + the
// number of people in the call (the members with a leg and this device).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class GroupCallPillController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The name the call screen is pushed with.
    Q_PROPERTY(QString callName READ callName NOTIFY changed)
public:
    explicit GroupCallPillController(QObject* parent = nullptr);

    QString label() const { return m_label; }
    QString callName() const { return m_callName; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_label;
    QString m_callName;
};

} // namespace velkani
