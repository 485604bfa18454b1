#pragma once

// ViewOnceReveal: the tap on a received view-once item's row. A photo opens
// full screen from memory, a video in the full-screen player, each over the
// window; once the viewer has closed the item is burnt (viewed, its text
// emptied, its sealed file deleted). A text is burnt at once and then shown
// from a copy (`textRevealed`). When the content cannot be had nothing is
// burnt and the error notice says so.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// Reports that a viewer over the window has closed; lives as long as the
// viewer, not as the row that opened it.
class ViewerClosing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void closed();
};

class ViewOnceReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId MEMBER m_contactId NOTIFY inputChanged)
    Q_PROPERTY(QString messageId MEMBER m_messageId NOTIFY inputChanged)
    // A reveal is under way: a second tap does nothing.
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    using QObject::QObject;

    bool running() const { return m_running; }

    // Reveals over the window of `context`.
    Q_INVOKABLE void reveal(QQuickItem* context);
    // Completes when the content has been shown and burnt, or loading failed.
    QCoro::Task<> run(QPointer<QQuickItem> context);

Q_SIGNALS:
    void inputChanged();
    void runningChanged();
    // The text of a view-once text, already burnt in storage, with its
    // expiry and the reveal time that close its dialog.
    void textRevealed(const QString& text, qint64 expiresAt, qint64 revealSec);

private:
    QCoro::Task<> runPhoto(QPointer<QQuickItem> context);
    QCoro::Task<> runVideo(QPointer<QQuickItem> context);
    // Opens the viewer over the window and completes once it has closed.
    static QCoro::Task<> showViewer(QQuickItem* context, QVariantMap properties);
    // Burns the item, whether or not its row is still there.
    static void burn(const QString& contactId, const QString& messageId);
    void setRunning(bool running);

    QString m_contactId;
    QString m_messageId;
    bool m_running = false;
};

} // namespace velkani
