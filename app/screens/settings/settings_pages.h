#pragma once

// The pages a settings hub opens by name: the home's built page when there
// is one, else empty, and the hub shows the named placeholder. The hub
// pushes them on its own navigator, so they stay inside its panel.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class SettingsPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QUrl source(const QString& name) const;
};

} // namespace velkani
