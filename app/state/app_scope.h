#pragma once

// The one way screens reach the application state: a process-wide scope
// whose `state` is the state of the current app widget. A restart brings a
// fresh state, and `stateChanged` tells every screen to rebind.

#include "app/util/change_notifier.h"

#include <QObject>
#include <QPointer>

#include <stdexcept>

namespace velkani {

class AppState;

// AppScope::of with no state in scope: a fault of the caller, since the
// app widget puts its state there before any screen exists.
class NoAppScope : public std::logic_error {
public:
    NoAppScope() : std::logic_error("no application state in scope") { }
};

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

    // The state in scope, with `rebuild` of `caller` registered (once, however
    // often asked) to run on every change of it and when a restart brings
    // another state. `of` throws NoAppScope when there is none; `maybeOf`
    // answers null then and still registers for the next state.
    template <typename Caller> static AppState& of(Caller* caller, void (Caller::*rebuild)())
    {
        AppState* state = maybeOf(caller, rebuild);
        if (!state)
            throw NoAppScope();
        return *state;
    }
    template <typename Caller> static AppState* maybeOf(Caller* caller, void (Caller::*rebuild)())
    {
        AppScope& scope = instance();
        connect(&scope, &AppScope::stateChanged, caller, rebuild, Qt::UniqueConnection);
        AppState* state = scope.state();
        if (state)
            connect(scope.notifier(), &ChangeNotifier::changed, caller, rebuild, Qt::UniqueConnection);
        return state;
    }

Q_SIGNALS:
    void stateChanged();

private:
    // The state as the notifier it is, without needing its whole type here.
    ChangeNotifier* notifier() const;

    QPointer<AppState> m_state;
};

} // namespace velkani
