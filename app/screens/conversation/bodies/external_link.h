#pragma once

// ExternalLink: the one way the conversation screen and the data tab open a
// web link, in the system's browser. The outcome is logged; a link that
// could not be opened says so in a notice while the asking view is shown.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ExternalLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // True when the platform took the link; only http and https go out.
    static bool openExternalLink(QQuickItem* from, const QUrl& link);
    Q_INVOKABLE static bool open(QQuickItem* from, const QString& link);
};

} // namespace velkani
