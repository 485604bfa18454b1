#pragma once

// The outermost item of the app, mounted once on the window. Its one job is
// to rebuild everything below it for the account slot that is now current:
// a restart (account switch, sign-out, first-run reset) throws away the app
// widget with its application state and every screen and builds them again
// under the next key ("boot-0", "boot-1", ...). Process-wide services (the
// event log, the language tables, the tray) live on.

#include "app/main/velkani_app.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace velkani {

class VelkaniRoot : public QObject {
    Q_OBJECT
public:
    explicit VelkaniRoot(QQmlEngine* engine, QObject* parent = nullptr);
    ~VelkaniRoot() override;

    // The mounted root, or null.
    static VelkaniRoot* mounted();
    // Builds the root item on `parentItem` with the first app widget; false
    // when the QML cannot be loaded.
    bool mount(QQuickItem* parentItem);
    // Asks the mounted root to rebuild for the now current slot: the file
    // store forgets its folders, account slots and the boot hint reload, then
    // the tree is rebuilt. Nothing when no root is mounted.
    static QCoro::Task<> restart();

    int counter() const { return m_counter; }
    VelkaniApp* app() const { return m_app; }
    QQuickItem* item() const { return m_item; }
    QQuickItem* appItem() const { return m_appItem; }

private:
    bool build();

    QQmlEngine* m_engine;
    int m_counter = 0;
    QQuickItem* m_item = nullptr;
    QPointer<VelkaniApp> m_app;
    QPointer<QQuickItem> m_appItem;
    static inline QPointer<VelkaniRoot> s_mounted;
};

} // namespace velkani
