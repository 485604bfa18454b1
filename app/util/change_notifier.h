#pragma once

#include <QObject>

namespace velkani {

// Base of every state object that screens observe: each change ends with one
// `changed` notification and listeners rebuild from the object's state.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

protected:
    void notifyListeners() { Q_EMIT changed(); }
};

} // namespace velkani
