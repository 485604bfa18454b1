#pragma once

// Ties a settings handle editor to the state: saving hands the typed text
// to the state's handle setter, whose sentence the editor shows.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class SelfHandle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // `edit` is the editor's InlineHandleEdit.
    Q_INVOKABLE void bind(QObject* edit);
};

} // namespace velkani
