#pragma once

// The one way screens reach the application state: a process-wide scope
// whose `state` is the state of the current app widget. A restart brings a
// fresh state, and `stateChanged` tells every screen to rebind.

#include <QObject>
#include <QPointer>

namespace velkani {

class AppState;

class AppScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* state READ stateObject NOTIFY stateChanged)
public:
    static AppScope& instance();

    // None while no app widget has built its state.
    AppState* state() const;
    QObject* stateObject() const;
    // The app widget's state; replaces the previous one.
    void setState(AppState* state);
    // Clears the scope when `state` is still the one it shows.
    void release(AppState* state);

Q_SIGNALS:
    void stateChanged();

private:
    QPointer<AppState> m_state;
};

} // namespace velkani
