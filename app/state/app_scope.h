#pragma once

// The one way screens reach the application state: a process-wide scope
// whose `state` is the state of the current app widget. A restart brings a
// fresh state, and `stateChanged` tells every screen to rebind.

#include "app/util/change_notifier.h"

#include <QHash>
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
    // answers null then and still registers for the next state. A caller
    // registers one rebuild. Asking scans no connections (but the first ask
    // for a state that was in scope before), so a rebuild may ask on every
    // change however many callers follow the state.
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
        const Registration registered = scope.registrationOf(caller);
        if (registered == Registration::none)
            connect(&scope, &AppScope::stateChanged, caller, rebuild);
        AppState* state = scope.state();
        // A new caller cannot be connected yet; one of an earlier state may
        // still be, when that state came back into scope.
        if (state && registered == Registration::none)
            connect(scope.notifier(), &ChangeNotifier::changed, caller, rebuild);
        else if (state && registered == Registration::scopeOnly)
            connect(scope.notifier(), &ChangeNotifier::changed, caller, rebuild, Qt::UniqueConnection);
        scope.noteRegistered(caller);
        return state;
    }

Q_SIGNALS:
    void stateChanged();

private:
    enum class Registration { none, scopeOnly, currentState };

    // The state as the notifier it is, without needing its whole type here.
    ChangeNotifier* notifier() const;
    Registration registrationOf(const QObject* caller) const;
    // Records that `caller` follows the scope and, when there is one, the
    // state in scope now; forgotten when the caller goes.
    void noteRegistered(QObject* caller);

    QPointer<AppState> m_state;
    // Each setState starts a new one, so a caller of an earlier state
    // registers again with the new state's notifier.
    quint64 m_generation = 1;
    // The generation each registered caller follows, 0 for none yet.
    QHash<const QObject*, quint64> m_callers;
};

} // namespace velkani
