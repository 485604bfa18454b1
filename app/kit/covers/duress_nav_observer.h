#pragma once

// Counts the routes of the root navigator and tells how deep the user is in
// pushed screens: the number of routes above the first one.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class DuressNavObserver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int routeDepth READ routeDepth NOTIFY routeDepthChanged)
public:
    using QObject::QObject;

    Q_INVOKABLE void pushed() { setCount(m_count + 1); }
    Q_INVOKABLE void popped() { setCount(m_count - 1); }
    Q_INVOKABLE void removed() { setCount(m_count - 1); }
    // A replacement keeps the number of routes.
    Q_INVOKABLE void replaced() { }
    // For a stack view that reports only its depth (every item it holds,
    // the first one included): the count becomes that depth.
    Q_INVOKABLE void setStackDepth(int depth) { setCount(depth); }

    // Routes above the first one; 0 with one route or none.
    int routeDepth() const { return m_count > 1 ? m_count - 1 : 0; }

Q_SIGNALS:
    void routeDepthChanged(int depth);

private:
    void setCount(int count);

    int m_count = 0;
};

} // namespace velkani
