#pragma once

// The Circles page's logic: every circle in name order with the preview of
// its chats and their number, and the page's flows: a new circle (then its
// member picker), and the actions of one circle (its members, rename,
// delete). Recomputed on every notification of the application state.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class CirclesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{id, name, preview, count, countLabel}] by name.
    Q_PROPERTY(QVariantList circles READ circles NOTIFY changed)
public:
    explicit CirclesController(QObject* parent = nullptr);

    const QVariantList& circles() const { return m_circles; }

    // The name editor for a new circle; once made, its member picker is pushed
    // from `page`.
    Q_INVOKABLE void newCircle(QQuickItem* page);
    // One of the actions sheet's answers for the circle: "members", "rename"
    // or "delete".
    Q_INVOKABLE void act(QQuickItem* page, const QString& circleId, const QString& action);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<> create(QPointer<QQuickItem> page);
    QCoro::Task<> rename(QPointer<QQuickItem> page, QString circleId);
    QCoro::Task<> remove(QPointer<QQuickItem> page, QString circleId);

    QVariantList m_circles;
};

} // namespace velkani
