#pragma once

// KitLabels (QML singleton): the kit's text rules for QML, and the copy to
// the system clipboard that the identity card makes.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class KitLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static KitLabels* instance();
    static KitLabels* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString displayHandle(const QString& handle) const;
    // Times in milliseconds since the Unix epoch.
    Q_INVOKABLE QString formatTime(double timeMs) const;
    Q_INVOKABLE QString formatLastSeen(double timeMs) const;
    // Puts `text` on the clipboard as plain text.
    Q_INVOKABLE void copy(const QString& text) const;

private:
    KitLabels() = default;
};

} // namespace velkani
