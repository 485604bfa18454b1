#pragma once

// The security alert card's logic behind SecurityAlertCard.qml: the current
// security notice of the account (its title, line and buttons), or, with
// none, the note that this device was signed out with "Enter PIN". An
// action the card runs itself keeps every button disabled until it
// answers, and its refusal becomes an error notice; the "Not me" and
// cancel-report flows run without that.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class SecurityAlertCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // {key, label, danger} in order.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit SecurityAlertCardController(QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    QString line() const;
    QVariantList buttons() const;
    bool busy() const { return m_busy; }

    // The button `key` pressed; what it opens stands over `context`.
    Q_INVOKABLE void press(const QString& key, QQuickItem* context);

Q_SIGNALS:
    void changed();
    // The notice was answered with "Not me" on a reset or recovery: the
    // linked devices page should open.
    void devicesWanted();

private:
    using Action = std::function<QCoro::Task<std::optional<QString>>(AppState*)>;
    QCoro::Task<> act(QPointer<QQuickItem> context, Action action);
    QCoro::Task<> runFlow(QPointer<QQuickItem> context, QString key);

    bool m_busy = false;
};

} // namespace velkani
