#pragma once

// What the chat list's top bar shows and does: my initials and picture, the
// optional quick actions (mark all read, lock, the developer tools), my
// Flashes and the settings behind my avatar, and deleting the identity.

#include "app/screens/chats/two_pane_watch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class ChatsTopBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    // Some chat that is not archived has unread messages.
    Q_PROPERTY(bool markAllReadShown READ markAllReadShown NOTIFY changed)
    Q_PROPERTY(bool lockShown READ lockShown NOTIFY changed)
    // The developer options: Diagnostics and Delete Identity.
    Q_PROPERTY(bool testingTools READ testingTools NOTIFY changed)
    // The bar: whether a desktop two-pane layout is above it.
    Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(bool twoPane READ twoPane NOTIFY anchorChanged)
public:
    explicit ChatsTopBarController(QObject* parent = nullptr);

    QString initials() const { return m_initials; }
    QString avatarPath() const { return m_avatarPath; }
    bool markAllReadShown() const { return m_markAllReadShown; }
    bool lockShown() const { return m_lockShown; }
    bool testingTools() const { return m_testingTools; }
    QQuickItem* anchor() const { return m_anchor; }
    void setAnchor(QQuickItem* item);
    bool twoPane() const { return m_twoPane; }

    // The first two characters of the handle (one when it has one), else of
    // the account id, upper-cased; "S" with neither.
    static QString initialsFor(const std::optional<QString>& handle, const std::optional<QString>& accountId);
    // "One chat marked read", or "<n> chats marked read"; none for 0.
    static std::optional<QString> markedReadNotice(int chats);

    // Marks every chat read and says how many, over the window of `context`.
    Q_INVOKABLE void markAllRead(QQuickItem* context);
    Q_INVOKABLE void lockNow();
    // My live Flashes in the viewer, else the Flash composer.
    Q_INVOKABLE void openMyFlashes(QQuickItem* from);
    Q_INVOKABLE void openSettings(QQuickItem* from);
    Q_INVOKABLE void openDiagnostics(QQuickItem* from);
    // Asks, then deletes the identity and puts the welcome (or terms) page
    // alone on the root navigator.
    Q_INVOKABLE void confirmWipe(QQuickItem* from);

    void rebuild();

Q_SIGNALS:
    void changed();
    void anchorChanged();

private:
    static QCoro::Task<> wipe(QPointer<QQuickItem> from);

    QString m_initials = QStringLiteral("S");
    QString m_avatarPath;
    bool m_markAllReadShown = false;
    bool m_lockShown = false;
    bool m_testingTools = false;
    QPointer<QQuickItem> m_anchor;
    TwoPaneWatch m_pane;
    bool m_twoPane = false;
};

} // namespace velkani
