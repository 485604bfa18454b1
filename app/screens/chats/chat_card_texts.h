#pragma once

// The texts of the chat list's notice cards, chosen by the fact each card
// shows: the network card by the link verdict, the notifications-off card
// by whether a muted channel is known. English; the cards translate.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ChatCardTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {icon, tone ("muted", "brand" or "danger"), title, body} for the
    // verdict "offline", "unreachable" or "interfered"; empty for healthy.
    Q_INVOKABLE static QVariantMap netCard(const QString& verdict);
    // The body's sentences, each translated on its own, then joined.
    Q_INVOKABLE static QStringList notifOffBody(const QString& mutedChannel);
};

} // namespace velkani
