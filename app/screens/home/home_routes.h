#pragma once

// The home shell's navigation as every screen below it asks for it: open a
// conversation (in the desktop pane while the layout is wide, else as a page
// on the root navigator), push a named page, or replace a page with a
// conversation. One process-wide object, also the QML singleton
// `HomeRoutes`; the home screen of the asking item's window carries the
// requests out, and tests may watch the signals.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class HomeRoutes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static HomeRoutes* instance();
    static HomeRoutes* create(QQmlEngine*, QJSEngine*);

    // Shows the conversation of `contactId`, answering `replyTo` when one is
    // given: in the two-pane scope above `from` when there is one, else as a
    // conversation page pushed by the home screen.
    Q_INVOKABLE void openConversation(QQuickItem* from, const QString& contactId, const QString& replyTo = {});
    // Pushes the page `name` on the root navigator of `from`'s window.
    Q_INVOKABLE void pushPage(QQuickItem* from, const QString& name, const QVariantMap& properties = {});
    // Replaces `page` on the root navigator with the conversation page of
    // `contactId`.
    Q_INVOKABLE void replaceWithConversation(QQuickItem* page, const QString& contactId);

Q_SIGNALS:
    // For the home screen of `window` (null when the asking item was in no
    // window: every home screen may take it).
    void conversationPageRequested(QQuickWindow* window, const QString& contactId, const QString& replyTo);
    void pageRequested(QQuickWindow* window, const QString& name, const QVariantMap& properties);
    void replaceRequested(QQuickWindow* window, QQuickItem* page, const QString& contactId);

private:
    explicit HomeRoutes(QObject* parent = nullptr);
};

} // namespace velkani
