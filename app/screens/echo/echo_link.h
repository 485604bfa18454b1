#pragma once

// The one way a link in an Echo post leaves the app: only web links with a
// host, and only after the user chose "Open" in the leaving dialog ("Copy"
// puts the link on the clipboard instead).

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The link as a web address: http or https (in any case) with a host; none otherwise.
std::optional<QUrl> echoWebLink(const QString& text);

// Completes once the user decided and, when they chose to open it, the
// browser was asked to.
QCoro::Task<> openEchoLink(QQuickItem* context, QString text);

class EchoLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static void open(QQuickItem* context, const QString& link);
};

} // namespace velkani
