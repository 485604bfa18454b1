#pragma once

// What a corner-close frame shares with the close button built inside it:
// once an inner button claims the corner, the frame shows its corner button
// and runs the inner button's handler.

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class SheetCloseClaim : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set by the first claim and never reset for the frame's life.
    Q_PROPERTY(bool claimed READ claimed NOTIFY claimedChanged)
public:
    using QObject::QObject;

    bool claimed() const { return m_claimed; }

    // Claims the corner; `handler` (a function, or null for none) replaces
    // the handler of an earlier claim.
    Q_INVOKABLE void claim(const QJSValue& handler);
    // Runs the inner button's handler; false when it gave none.
    Q_INVOKABLE bool runHandler();

Q_SIGNALS:
    void claimedChanged();

private:
    bool m_claimed = false;
    QJSValue m_handler;
};

} // namespace velkani
