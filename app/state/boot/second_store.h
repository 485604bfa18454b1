#pragma once

// The second store (store B, the duress database) and the duress data it
// goes with: its key, the file itself, the duress salt, a check value of a
// secret nobody holds until the user sets one, and outside the duress
// session the mirror of the chats it shows. Run after every store opening.

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class SecondStore {
public:
    // Never fails: a failing step ends it quietly.
    static QCoro::Task<> ensure(QPointer<AppState> state);

private:
    static QCoro::Task<> ensureSteps(QPointer<AppState> state);
};

} // namespace velkani
