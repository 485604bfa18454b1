#pragma once

// The outcome of a kit route (sheet, panel, dialog, prompt): reported once,
// when the route closes, with the value it was closed with (invalid when it
// was dismissed). A route destroyed before it reported reports invalid, so
// an awaiting task always resumes.

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class RouteResult : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    ~RouteResult() override;

    bool reported() const { return m_reported; }
    QVariant value() const { return m_value; }

    // The first call wins; later ones change nothing.
    Q_INVOKABLE void report(const QVariant& value);

Q_SIGNALS:
    void finished(const QVariant& value);

private:
    bool m_reported = false;
    QVariant m_value;
};

} // namespace velkani
