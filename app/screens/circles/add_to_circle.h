#pragma once

// The "Add to circle" sheet's logic for one chat: every circle in name order
// with its count and whether it is the chat's, the "Not in a circle" line,
// and the actions: put the chat into a circle (then the success notice),
// take it out, or make a new circle and put it there. The page hands over
// an item that stays, for the notice, and closes itself right after calling
// an action. Recomputed on every notification of the application state.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AddToCircleController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // [{id, name, countLabel, current}] by name.
    Q_PROPERTY(QVariantList circles READ circles NOTIFY changed)
    Q_PROPERTY(bool inCircle READ inCircle NOTIFY changed)
    // "Take it out of <name> — the chat itself is untouched", translated.
    Q_PROPERTY(QString leaveLine READ leaveLine NOTIFY changed)
public:
    explicit AddToCircleController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QVariantList& circles() const { return m_circles; }
    bool inCircle() const { return m_inCircle; }
    const QString& leaveLine() const { return m_leaveLine; }

    // Puts the chat into the circle, taking it from any other; the notice
    // shows over `context`.
    Q_INVOKABLE void put(QQuickItem* context, const QString& circleId);
    // Takes the chat out of its circle.
    Q_INVOKABLE void leave();
    // The name editor over `context`; `circleMade` tells of the new circle,
    // for the page to put the chat there while it is still open.
    Q_INVOKABLE void newCircle(QQuickItem* context);

Q_SIGNALS:
    void changed();
    void circleMade(const QString& circleId);

private:
    void rebuild();
    // Reads nothing of the controller once it waits: the page, and with it
    // the controller, may be gone by then.
    QCoro::Task<> putInto(QPointer<QQuickItem> context, QString circleId);
    QCoro::Task<> create(QPointer<QQuickItem> context);

    QString m_contactId;
    QVariantList m_circles;
    bool m_inCircle = false;
    QString m_leaveLine;
};

} // namespace velkani
